// Mapping files: stamps from the open file, errors, refusal of pipes and devices, reads of the
// map that survive another program truncating the file under it, and reads through the
// descriptor the map was made from.
#include "fileio/mapped_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "core/descriptor.h"
#include "fileio/line_index.h"
#include "temp_dir.h"

using namespace quorlix;
using namespace quorlix::fileio;
using quorlix::fileio::testing::age_file;
using quorlix::fileio::testing::rewrite_file;
using quorlix::fileio::testing::TempDir;

namespace {

TEST(MapFile, RegularAndEmptyFiles) {
  TempDir dir;
  auto path = dir.write("a.txt", "hello\nworld");
  auto file = map_file(path);
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ((*file)->path(), path);
  EXPECT_EQ((*file)->bytes().chars(), "hello\nworld");
  EXPECT_EQ((*file)->stamp(), *stamp_of_path(path));
  EXPECT_EQ(*(*file)->copy_bytes(6, 100), (Bytes{'w', 'o', 'r', 'l', 'd'}));

  auto empty = map_file(dir.write("e.txt", ""));
  ASSERT_TRUE(empty);
  EXPECT_EQ((*empty)->size(), 0u);
  EXPECT_TRUE((*empty)->copy_bytes(0, 10)->empty());
}

TEST(MapFile, TheMapOutlivesTheFileName) {
  TempDir dir;
  auto path = dir.write("gone.txt", "still here");
  auto file = map_file(path);
  ASSERT_TRUE(file);
  ::unlink(path.c_str());
  EXPECT_EQ((*file)->bytes().chars(), "still here");
}

TEST(MapFile, ErrorsAreTheSystemsTexts) {
  TempDir dir;
  struct Case {
    std::string path, text;
  };
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  const Case cases[] = {
      {dir.file("missing"), "No such file or directory (os error 2)"},
      {dir.path().string(), "Is a directory (os error 21)"},
      // Without a writer, a blocking open of a FIFO would never return.
      {dir.file("fifo"), "cannot open " + dir.file("fifo") + ": it is not a regular file (a pipe, socket or device)"},
      {"/dev/null", "cannot open /dev/null: it is not a regular file (a pipe, socket or device)"},
  };
  // Answered at all is what counts for the FIFO: a blocking open would never return.
  for (const auto& c : cases) {
    auto r = map_file(c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error(), c.text);
  }
  if (::geteuid() != 0) {
    auto locked = dir.write("locked", "x");
    ::chmod(locked.c_str(), 0);
    EXPECT_EQ(map_file(locked).error(), "Permission denied (os error 13)");
  }
}

TEST(MapFile, TruncationUnderTheMapIsAnErrorNotACrash) {
  TempDir dir;
  std::string content;
  for (int i = 0; i < 5000; ++i) content += "line " + std::to_string(i) + "\n";
  auto path = dir.write("t.txt", content);
  auto file = map_file(path);
  ASSERT_TRUE(file);
  ASSERT_EQ(::truncate(path.c_str(), 0), 0);

  auto copy = (*file)->copy_bytes(0, content.size());
  ASSERT_FALSE(copy);
  EXPECT_EQ(copy.error(), path + " was truncated by another program while it was open; open it again");
  auto index = index_first_lines(**file, 2000, TextEncoding::Utf8);
  ASSERT_FALSE(index);
  EXPECT_EQ(index.error(), copy.error());
  // The guard leaves the thread able to fault-guard again.
  EXPECT_FALSE((*file)->copy_bytes(8192, 12000));
}

// Reads go through the descriptor the map was made from, or, for a document's map that kept
// none, through the map itself: the same bytes of the same version either way.
std::shared_ptr<const MappedFile> mapped(const std::string& path, bool keeps_descriptor) {
  auto file = map_file(path);
  EXPECT_TRUE(file) << path;
  if (keeps_descriptor) return *file;
  auto settled = settle_descriptor(std::move(*file), false);
  EXPECT_EQ(settled->descriptor(), -1);
  return settled;
}

// Each case of a table of changes, on a fresh file holding `text` (written long ago), mapped
// once keeping its descriptor and once reading through its path: `check(c, dir, path, file, keeps)`.
template <class Case, std::size_t N, class Check>
void for_each_case_both_ways(const Case (&cases)[N], const std::string& text, Check&& check) {
  for (bool keeps : {true, false})
    for (const auto& c : cases) {
      SCOPED_TRACE(keeps ? "through the descriptor" : "through the path");
      TempDir dir;
      const auto path = dir.write("f.txt", text);
      age_file(path);
      check(c, dir, path, mapped(path, keeps), keeps);
    }
}

TEST(MapFile, ReadsGiveTheMappedVersion) {
  for (bool keeps : {true, false}) {
    SCOPED_TRACE(keeps ? "through the descriptor" : "through the map");
    TempDir dir;
    auto path = dir.write("r.txt", "first version\n");
    auto file = mapped(path, keeps);
    std::filesystem::rename(dir.write("other.txt", "second version, longer\n"), path);
    EXPECT_EQ(*file->read_bytes(0, 100), (*file->copy_bytes(0, 100)));
    EXPECT_EQ(*file->read_bytes(6, 13), (Bytes{'v', 'e', 'r', 's', 'i', 'o', 'n'}));
    std::uint8_t two[2] = {};
    ASSERT_TRUE(file->read(0, two, 2));
    EXPECT_EQ(two[0], 'f');
    ::unlink(path.c_str());
    EXPECT_TRUE(file->read(12, two, 2));
    EXPECT_FALSE(file->read(13, two, 2)) << "past the end is a short read";
    EXPECT_TRUE(mapped(dir.write("e.txt", ""), keeps)->read_bytes(0, 10)->empty());
  }
}

TEST(MapFile, ReadsAfterTruncationComeUpShort) {
  for (bool keeps : {true, false}) {
    SCOPED_TRACE(keeps ? "through the descriptor" : "through the map");
    TempDir dir;
    auto path = dir.write("t.txt", std::string(100'000, 'x'));
    auto file = mapped(path, keeps);
    ASSERT_EQ(::truncate(path.c_str(), 4096), 0);
    std::vector<std::uint8_t> buffer(8192);
    EXPECT_TRUE(file->read(0, buffer.data(), 4096));
    EXPECT_FALSE(file->read(0, buffer.data(), 8192));
    EXPECT_FALSE(file->read(50'000, buffer.data(), 10));
    auto bytes = file->read_bytes(0, 100'000);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error(), path + " was truncated by another program while it was open; open it again");
  }
}

// Documents keep descriptors only within the limit less the reserve; past it they read through
// their maps, and whatever else opens a file still finds descriptors free. Under a soft limit of
// 400, in a child process.
TEST(SettleDescriptorDeathTest, DocumentsLeaveTheReserveFree) {
  GTEST_FLAG_SET(death_test_style, "fast");
  TempDir dir;
  std::vector<std::string> paths;
  for (int i = 0; i < 300; ++i) paths.push_back(dir.write("f" + std::to_string(i), "line " + std::to_string(i) + "\n"));
  auto scenario = [&] {
    rlimit now{};
    if (::getrlimit(RLIMIT_NOFILE, &now) != 0) std::exit(3);
    const rlimit low{400, now.rlim_max};
    if (::setrlimit(RLIMIT_NOFILE, &low) != 0) std::exit(4);
    const std::uint64_t budget = 400 - std::min<std::uint64_t>(kDescriptorReserve, 200);
    std::vector<std::shared_ptr<const MappedFile>> documents;
    std::size_t with_descriptor = 0;
    for (const auto& path : paths) {
      auto file = map_file(path);
      if (!file) std::exit(5);
      documents.push_back(settle_descriptor(std::move(*file), true));
      with_descriptor += documents.back()->descriptor() >= 0;
    }
    if (with_descriptor != budget || kept_document_descriptors() != budget) std::exit(6);
    // A document past the budget reads as well as one within it.
    for (const auto& document : documents) {
      auto head = document->read_bytes(0, 5);
      if (!head || *head != (Bytes{'l', 'i', 'n', 'e', ' '})) std::exit(7);
    }
    // The reserve is free: a few dozen other files open at once.
    std::vector<Descriptor> others;
    for (int i = 0; i < 64; ++i) {
      others.emplace_back(::open(paths[0].c_str(), O_RDONLY | O_CLOEXEC));
      if (!others.back().valid()) std::exit(8);
    }
    // A map someone else holds too is left as it is.
    auto shared = *map_file(paths[0]);
    auto holder = shared;
    if (settle_descriptor(shared, false)->descriptor() < 0) std::exit(9);
    documents.clear();
    if (kept_document_descriptors() != 0) std::exit(10);
    std::exit(0);
  };
  EXPECT_EXIT(scenario(), ::testing::ExitedWithCode(0), "");
}

// Whether the file still is the mapped version: whatever another program writes into the file
// (in place at the same size, emptied and written again, appended, only a new time) makes it
// another version; what it does to the path alone (another file renamed over it, an unlink, a
// mode the program may not open) leaves the mapped one whole.
TEST(MapFile, ACheckTellsAnotherVersionFromAnotherPath) {
  const std::string lines = "alpha\nbeta\ngamma\n";
  enum class Said { Same, Grown, Changed, Truncated };
  struct Case {
    const char* name;
    std::function<void(const TempDir&, const std::string&)> change;
    Said through_descriptor;
    Said through_path;
  };
  const Case cases[] = {
      {"untouched", [](const TempDir&, const std::string&) {}, Said::Same, Said::Same},
      {"same size in place, other line lengths",
       [](const TempDir&, const std::string& p) { ASSERT_TRUE(rewrite_file(p, "alphabeta\ng\namma\n", false)); }, Said::Changed,
       Said::Changed},
      // The same bytes again and more after them: nothing the document shows differs.
      {"emptied, then the same bytes and more",
       [&](const TempDir&, const std::string& p) { ASSERT_TRUE(rewrite_file(p, lines + "delta\n", true)); }, Said::Grown, Said::Grown},
      {"emptied, then other bytes and more",
       [&](const TempDir&, const std::string& p) { ASSERT_TRUE(rewrite_file(p, "ALPHA\nbeta\ngamma\ndelta\n", true)); }, Said::Changed,
       Said::Changed},
      {"emptied, then the same bytes", [&](const TempDir&, const std::string& p) { ASSERT_TRUE(rewrite_file(p, lines, true)); },
       Said::Changed, Said::Changed},
      {"emptied, then shorter", [](const TempDir&, const std::string& p) { ASSERT_TRUE(rewrite_file(p, "x\n", true)); }, Said::Truncated,
       Said::Truncated},
      {"appended", [](const TempDir&, const std::string& p) { std::ofstream(p, std::ios::app) << "delta\n"; }, Said::Grown, Said::Grown},
      {"a new time only", [](const TempDir&, const std::string& p) { ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), nullptr, 0), 0); },
       Said::Changed, Said::Changed},
      // The descriptor still reads the version; the path no longer leads to it, so without one
      // the version cannot be checked.
      {"another file renamed over the path",
       [](const TempDir& dir, const std::string& p) { std::filesystem::rename(dir.write("other.txt", "other\n"), p); }, Said::Same,
       Said::Changed},
      {"unlinked", [](const TempDir&, const std::string& p) { ASSERT_EQ(::unlink(p.c_str()), 0); }, Said::Same, Said::Changed},
      {"made unreadable", [](const TempDir&, const std::string& p) { ASSERT_EQ(::chmod(p.c_str(), 0), 0); }, Said::Same, Said::Same},
  };
  for_each_case_both_ways(cases, lines, [&](const Case& c, const TempDir& dir, const std::string& path, const auto& file, bool keeps) {
    c.change(dir, path);
    auto same = file->check_unchanged();
    switch (keeps ? c.through_descriptor : c.through_path) {
      case Said::Same:
      case Said::Grown:
        ASSERT_TRUE(same) << c.name << ": " << same.error();
        EXPECT_EQ(*same, (keeps ? c.through_descriptor : c.through_path) == Said::Same ? FileVersion::Same : FileVersion::Grown) << c.name;
        EXPECT_EQ(*file->read_bytes(0, 100), Bytes(lines.begin(), lines.end())) << c.name;
        break;
      case Said::Changed:
        EXPECT_EQ(same, std::unexpected(path + " was changed by another program while it was open; open it again")) << c.name;
        break;
      case Said::Truncated: EXPECT_EQ(same, std::unexpected(truncated_text(path))) << c.name; break;
    }
  });
}

// What the append check looks at in a file of many blocks: the sampled blocks, the old end among
// them. A change between them is the check's known blind spot.
TEST(MapFile, AnAppendIsToldFromAGrowingRewriteBySampledBlocks) {
  std::string text;
  for (int i = 0; text.size() < 200'000; ++i) text += "line " + std::to_string(i) + " of the log\n";
  struct Case {
    const char* name;
    std::function<void(const std::string&)> change;
    std::optional<FileVersion> said;  // nothing: changed
  };
  auto write_at = [](const std::string& p, std::uint64_t at, const std::string& bytes) {
    std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(at));
    f << bytes;
  };
  auto append = [](const std::string& p, const std::string& more) { std::ofstream(p, std::ios::app | std::ios::binary) << more; };
  const Case cases[] = {
      {"appended", [&](const std::string& p) { append(p, "one more line\n"); }, FileVersion::Grown},
      {"appended many times",
       [&](const std::string& p) {
         for (int i = 0; i < 100; ++i) append(p, "more\n");
       },
       FileVersion::Grown},
      {"the old end rewritten at the same size, then appended",
       [&](const std::string& p) {
         write_at(p, text.size() - 3, "XY\n");
         append(p, "one more line\n");
       },
       std::nullopt},
      {"the first byte rewritten, then appended",
       [&](const std::string& p) {
         write_at(p, 0, "L");
         append(p, "x\n");
       },
       std::nullopt},
      {"emptied and written longer", [&](const std::string& p) { ASSERT_TRUE(rewrite_file(p, std::string(text.size() + 10, 'w'), true)); },
       std::nullopt},
      {"shrunk", [&](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 1000), 0); }, std::nullopt},
      {"a byte between the sampled blocks, then appended (missed)",
       [&](const std::string& p) {
         // Just past the first block: the next sampled block begins far beyond it.
         write_at(p, kAppendSampleBytes + 10, "#");
         append(p, "x\n");
       },
       FileVersion::Grown},
  };
  for_each_case_both_ways(cases, text, [&](const Case& c, const TempDir&, const std::string& path, const auto& file, bool) {
    c.change(path);
    auto version = file->check_unchanged();
    if (c.said) {
      ASSERT_TRUE(version) << c.name << ": " << version.error();
      EXPECT_EQ(*version, *c.said) << c.name;
    } else {
      EXPECT_FALSE(version) << c.name;
    }
    // A map of the file as it is now holds the first version exactly when the check said so.
    auto now = map_file(path);
    ASSERT_TRUE(now);
    EXPECT_EQ((*now)->holds_version(*file), c.said == FileVersion::Grown) << c.name;
  });
}

// A writer stamps the file's time before its new length shows: a check that lands in between
// sees the mapped version's length with another time. It can only land there in the first write
// after the map was made (later ones start past that length), so each round maps the file afresh
// and checks until that write shows. However often a check lands in between, an append under way
// is never a change.
TEST(MapFile, AnAppendUnderWayIsNeverAChange) {
  TempDir dir;
  const std::string path = dir.write("busy.log", std::string(20'000, 'a') + "\n");
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    const std::string block = std::string(8191, 'w') + "\n";
    while (!stop.load() && fd >= 0) {
      if (::write(fd, block.data(), block.size()) < 0) break;
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    if (fd >= 0) ::close(fd);
  });
  int changed = 0, rounds = 0;
  std::string said;
  for (; rounds < 1'000; ++rounds) {
    auto file = map_file(path);
    ASSERT_TRUE(file);
    for (;;) {
      auto version = (*file)->check_unchanged();
      if (!version) {
        ++changed;
        said = version.error();
        break;
      }
      if (*version == FileVersion::Grown) break;
    }
  }
  stop.store(true);
  writer.join();
  EXPECT_EQ(changed, 0) << "in " << rounds << " rounds: " << said;
}

}  // namespace
