/*
 * These tests cover Descriptor, a move-only owner of a file descriptor, and the helpers write_all,
 * write_whole_file, open_regular_file and read_up_to. The static_asserts fix at compile time that
 * Descriptor cannot be copied and moves without throwing. Each test gets a fresh temporary
 * directory: file() writes a named file there, and read() loads any file whole in binary. The
 * helpers report success as 0 or an errno, or as an expected value whose error names the failing
 * step.
 */
#include "core/descriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

namespace quorlix {
namespace {

static_assert(!std::is_copy_constructible_v<quorlix::Descriptor>);
static_assert(!std::is_copy_assignable_v<quorlix::Descriptor>);
static_assert(std::is_nothrow_move_constructible_v<quorlix::Descriptor>);

// fcntl with F_GETFD fails on a closed descriptor, so -1 means the number is no longer open.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

class DescriptorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "qx-descriptor-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string file(const std::string& name, const std::string& text) const {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string dir_;
};

// One owner at a time: a move hands the descriptor over and leaves -1, so that it is closed
// exactly once, by its last owner; taking another closes the one held.
TEST_F(DescriptorTest, OwnsItsDescriptorAlone) {
  const int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  {
    Descriptor first(raw);
    Descriptor second(std::move(first));
    EXPECT_EQ(first.get(), -1);
    EXPECT_EQ(second.get(), raw);
    { const Descriptor gone = std::move(second); }
    EXPECT_FALSE(is_open(raw));
    EXPECT_EQ(second.get(), -1);
  }

  Descriptor held(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const int old = held.get();
  Descriptor other(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const int taken = other.get();
  // Move assignment closes the descriptor `held` had before taking over `other`'s.
  held = std::move(other);
  EXPECT_FALSE(is_open(old));
  EXPECT_EQ(held.get(), taken);
  EXPECT_TRUE(is_open(taken));
  EXPECT_EQ(held.close(), 0);
  EXPECT_FALSE(is_open(taken));
  // Once the owner holds -1, a second close does nothing and still returns 0.
  EXPECT_EQ(held.close(), 0);  // nothing left to close

  Descriptor given(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const int handed = given.get();
  {
    Descriptor last(std::move(given));
    // release hands out the number and gives up ownership, so destroying `last` leaves it open.
    EXPECT_EQ(last.release(), handed);
  }
  EXPECT_TRUE(is_open(handed));  // now the new owner's to close
  ::close(handed);
}

TEST_F(DescriptorTest, WriteAllWritesEverythingOrSaysWhy) {
  const std::string path = dir_ + "/out";
  // More than a pipe holds, so that the reader below sees the writes arrive in pieces.
  std::string big(300'000, 'x');
  // Every seventh byte is set to a letter cycling from a to z, so a dropped or reordered piece
  // would change the text compared below.
  for (std::size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
  {
    Descriptor out(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_EQ(write_all(out.get(), big.data(), big.size()), 0);
    // A zero-length write succeeds with 0.
    EXPECT_EQ(write_all(out.get(), "", 0), 0);
  }
  EXPECT_EQ(read(path), big);

  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  Descriptor read_end(ends[0]), write_end(ends[1]);
  // With the read end closed, a write raises SIGPIPE. Ignoring that signal makes the write fail
  // with EPIPE, which write_all returns. The previous handler is restored afterwards.
  read_end.reset();
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  EXPECT_EQ(write_all(write_end.get(), "x", 1), EPIPE);
  ::sigaction(SIGPIPE, &previous, nullptr);
  // An invalid descriptor is reported as EBADF rather than by a crash.
  EXPECT_EQ(write_all(-1, "x", 1), EBADF);
}

TEST_F(DescriptorTest, WriteWholeFileCreatesWithItsFlagsAndMode) {
  const std::string path = dir_ + "/new";
  // The flags and mode go to the creating open. O_EXCL makes the second create fail with EEXIST,
  // O_TRUNC lets the third one replace the content, and a missing parent directory gives ENOENT.
  ASSERT_EQ(write_whole_file(path, "first", 5, O_CREAT | O_EXCL | O_NOFOLLOW, 0600), 0);
  EXPECT_EQ(read(path), "first");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(write_whole_file(path, "again", 5, O_CREAT | O_EXCL, 0600), EEXIST);
  ASSERT_EQ(write_whole_file(path, "new", 3, O_CREAT | O_TRUNC, 0666), 0);
  EXPECT_EQ(read(path), "new");
  EXPECT_EQ(write_whole_file(dir_ + "/missing/x", "x", 1, O_CREAT, 0600), ENOENT);
}

TEST_F(DescriptorTest, OpenRegularFileRefusesAllButRegularFiles) {
  const std::string regular = file("plain.txt", "text");
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = dir_ + "/link";
  std::filesystem::create_symlink(regular, link);

  auto opened = open_regular_file(regular);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->descriptor.valid());
  EXPECT_EQ(opened->status.st_size, 4);
  // Without O_NOFOLLOW, a symlink to a regular file is followed and accepted.
  EXPECT_TRUE(open_regular_file(link));

  struct Case {
    std::string path;
    int flags;
    OpenStep step;
    int error;
  };
  // The FIFO has no writer: it must be refused at once, never waited on.
  const std::vector<Case> refused = {
      {dir_ + "/none", 0, OpenStep::Open, ENOENT}, {dir_, 0, OpenStep::Folder, EISDIR},       {fifo, 0, OpenStep::Special, 0},
      {"/dev/null", 0, OpenStep::Special, 0},      {link, O_NOFOLLOW, OpenStep::Open, ELOOP},
  };
  // Failures of open itself carry its errno under OpenStep::Open. A directory is refused at Folder
  // with EISDIR. A FIFO and /dev/null are refused at Special with error 0, because the refusal
  // comes from the file type, not from an errno.
  for (const auto& c : refused) {
    auto result = open_regular_file(c.path, c.flags);
    ASSERT_FALSE(result) << c.path;
    EXPECT_EQ(result.error().step, c.step) << c.path;
    EXPECT_EQ(result.error().error, c.error) << c.path;
  }
}

TEST_F(DescriptorTest, ReadUpToStopsAtTheEndOrTheLimit) {
  const std::string text(200'000, 'q');
  // The file holds 200,003 bytes: 200,000 of 'q' followed by "end".
  const std::string path = file("long.txt", text + "end");
  struct Case {
    std::uint64_t limit;
    std::uint64_t hint;
    std::size_t expect;
  };
  // Hints below, at and above the size, and limits inside and beyond it.
  const std::vector<Case> cases = {
      {~0ull, 0, text.size() + 3},
      {~0ull, 10, text.size() + 3},
      {~0ull, text.size() + 3, text.size() + 3},
      {~0ull, 1 << 20, text.size() + 3},
      {text.size(), 0, text.size()},
      {text.size() + 4, 1 << 20, text.size() + 3},
      {0, 100, 0},
      {1, 0, 1},
  };
  // Each case opens the file again, so every read starts at offset 0. The result is min(limit,
  // 200003) bytes whatever the hint. For example, limit 200,004 with hint 1<<20 gives 200,003, and
  // limit 0 gives none.
  for (const auto& c : cases) {
    Descriptor in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    auto bytes = read_up_to(in.get(), c.limit, c.hint);
    ASSERT_TRUE(bytes) << c.limit << " " << c.hint;
    EXPECT_EQ(bytes->size(), c.expect) << c.limit << " " << c.hint;
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), (text + "end").substr(0, c.expect));
  }

  // Piece by piece: the pieces add up to the file, and a sink may stop the read.
  Descriptor in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  std::string gathered;
  // With a sink, read_up_to hands the bytes over piece by piece and returns only the count.
  auto whole = read_up_to(in.get(), ~0ull, [&](std::span<const std::uint8_t> piece) {
    gathered.append(piece.begin(), piece.end());
    return true;
  });
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, text.size() + 3);
  EXPECT_EQ(gathered, text + "end");
  // The first read left the offset at the end, so the file is rewound before the second read.
  ASSERT_EQ(::lseek(in.get(), 0, SEEK_SET), 0);
  int pieces = 0;
  std::size_t first = 0;
  auto stopped = read_up_to(in.get(), ~0ull, [&](std::span<const std::uint8_t> piece) {
    first = piece.size();
    // The sink returns false after the first piece, which stops the read. The count then equals
    // that piece's size.
    return ++pieces < 1;
  });
  ASSERT_TRUE(stopped);
  EXPECT_EQ(pieces, 1);
  EXPECT_EQ(*stopped, first);

  Descriptor folder(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Reading a directory fails, and the errno EISDIR comes back as the error.
  auto failed = read_up_to(folder.get(), 10);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), EISDIR);
}

}  // namespace
}  // namespace quorlix
