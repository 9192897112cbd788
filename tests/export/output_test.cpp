// What comes before and after the rendering: the format names, the image's height and scale,
// and the checked write of the output file, which replaces a file as a save does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <optional>
#include <set>
#include <sstream>

#include "../fileio/file_identity.h"
#include "core/descriptor.h"
#include "core/detail/atomic_file_faults.h"
#include "export/export.h"

namespace quorlix::exporting {
namespace {

// Only the three exact lower-case names are accepted. Other case, other formats, an empty name and
// surrounding spaces are all refused.
TEST(Format, OnlyTheExactLowerCaseNames) {
  EXPECT_EQ(export_format("html"), ExportFormat::html);
  EXPECT_EQ(export_format("pdf"), ExportFormat::pdf);
  EXPECT_EQ(export_format("png"), ExportFormat::png);
  for (const char* name : {"PDF", "Html", "jpg", "", " pdf", "pdf "}) EXPECT_FALSE(export_format(name)) << name;
}

TEST(Format, TheRefusalQuotesTheValue) {
  struct Case {
    std::string value, text;
  };
  const Case cases[] = {
      {"PDF", R"(unknown export format "PDF")"},
      {"Html", R"(unknown export format "Html")"},
      {"jpg", R"(unknown export format "jpg")"},
      {"", R"(unknown export format "")"},
      {"a\"b\\c", R"(unknown export format "a\"b\\c")"},
      {"it's", R"(unknown export format "it's")"},
      {"tab\there\nnew\rline", R"(unknown export format "tab\there\nnew\rline")"},
      {std::string("nul\0x", 5), R"(unknown export format "nul\0x")"},
      {"\x1b[1m", R"(unknown export format "\u{1b}[1m")"},
      {"caf\u00e9 \u2192", "unknown export format \"caf\u00e9 \u2192\""},
  };
  for (const auto& c : cases) EXPECT_EQ(unknown_format_text(c.value), c.text);
}

// The measured height is rounded up to whole pixels with a floor of one pixel. 1234.2 gives 1235
// and 16383.01 gives 16384, while zero, negatives, fractions below one, NaN and infinities give 1.
TEST(PngArithmetic, Height) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Case {
    double measured, height;
  };
  for (auto [measured, height] : {Case{1234.2, 1235}, Case{600, 600}, Case{0, 1}, Case{-40, 1}, Case{0.2, 1}, Case{nan, 1}, Case{inf, 1},
                                  Case{-inf, 1}, Case{16384, 16384}, Case{16383.01, 16384}}) {
    EXPECT_EQ(png_height(measured), height) << measured;
  }
}

// The scale is 2 up to 8192 px. Above that, the expected scales equal 16384 divided by the height,
// cut down to hundredths: 8193 gives 1.99975, expected 1.99 rather than 2.00. The check below
// confirms the rounded pixel height never passes the limit.
TEST(PngArithmetic, ScaleAndLimit) {
  struct Case {
    double height, scale;
  };
  for (auto [height, scale] : {Case{1, 2}, Case{600, 2}, Case{8192, 2}, Case{8193, 1.99}, Case{9000, 1.82}, Case{10000, 1.63},
                               Case{12000, 1.36}, Case{16384, 1}}) {
    auto s = png_scale(height);
    ASSERT_TRUE(s) << height;
    EXPECT_DOUBLE_EQ(*s, scale) << height;
    // Never taller than the limit in pixels.
    EXPECT_LE(std::round(height * *s), 16384) << height;
  }
  // Past 16384 px there is no scale, and the text gives the whole-pixel height.
  EXPECT_EQ(png_scale(16385).error(),
            "the document is too long for a single image (16385 px tall; the limit is 16384 px). Export it as PDF instead");
  // A height beyond the 32-bit range is reported as 4294967295.
  EXPECT_EQ(png_scale(1e12).error(),
            "the document is too long for a single image (4294967295 px tall; the limit is 16384 px). Export it as PDF instead");
}

// Each test gets a fresh folder under the temporary directory, removed with all its contents
// afterwards. read returns a file's exact bytes, NULs included.
class Output : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "qx-export-out-XXXXXX").string();
    // mkdtemp fills in the XXXXXX of the buffer in place and returns that same buffer, which is
    // then copied into dir_.
    dir_ = ::mkdtemp(pattern.data());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string dir_;
};

// The bytes are checked before any file is made. PDF needs the whole "%PDF-" prefix, and PNG needs
// the complete 8-byte signature; anything shorter or different is refused. A refusal leaves no
// file at the path.
TEST_F(Output, RendererOutputIsCheckedBeforeAnythingIsWritten) {
  // The 8 signature bytes plus "rest", with the length of 12 given explicitly.
  const std::string png(
      "\x89PNG\r\n\x1a\n"
      "rest",
      12);
  struct Case {
    bool pdf;
    std::string bytes;
    bool ok;
  };
  const Case cases[] = {
      {true, "%PDF-", true},
      {true, "%PDF-1.7\n...", true},
      {true, "%PDF", false},
      {true, "%PDX-", false},
      {true, "", false},
      {false, png.substr(0, 8), true},
      {false, png, true},
      {false, png.substr(0, 7), false},
      {false, "\x89PNG\r\n\x1a!", false},
  };
  // n is incremented while building the path, so the failure message shows the case's 1-based
  // number.
  int n = 0;
  for (const auto& c : cases) {
    std::string path = dir_ + "/out" + std::to_string(n++);
    auto r = c.pdf ? write_pdf_output(path, c.bytes) : write_png_output(path, c.bytes);
    ASSERT_EQ(r.has_value(), c.ok) << n;
    if (c.ok) {
      EXPECT_EQ(read(path), c.bytes);
    } else {
      EXPECT_EQ(r.error(), c.pdf ? "the PDF renderer produced no usable output" : "the PNG renderer produced no usable output");
      EXPECT_FALSE(std::filesystem::exists(path));
    }
  }
}

// The new content replaces the old through a rename, so the inode changes while mode 0640 carries
// over. Only one entry remains in the folder, meaning no temporary file is left behind.
TEST_F(Output, AnExistingFileIsReplacedWholeKeepingItsPermissions) {
  std::string path = dir_ + "/out.html";
  std::ofstream(path) << std::string(1000, 'x');
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  ASSERT_TRUE(write_output(path, "short"));
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(read(path), "short");
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_NE(before.st_ino, after.st_ino);  // a new file renamed over the old one
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1);
}

// A new file gets 0666 under the umask, and 022 leaves rw-r--r--.
TEST_F(Output, ANewFileTakesTheUsualMode) {
  std::string path = dir_ + "/new.html";
  // The previous umask is restored so that later tests keep their own.
  mode_t old = ::umask(022);
  ASSERT_TRUE(write_output(path, "x"));
  ::umask(old);
  EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                                             std::filesystem::perms::group_read | std::filesystem::perms::others_read);
}

// A fifo, a link to a fifo, a device and a folder are refused as not regular files. A link to a
// regular file is followed and its target written.
TEST_F(Output, OnlyARegularFileIsWritten) {
  std::string target = dir_ + "/target.html";
  std::ofstream(target) << "old";
  std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink(target, dir_ + "/link-to-file");
  std::filesystem::create_symlink(fifo, dir_ + "/link-to-fifo");
  std::filesystem::create_directory(dir_ + "/folder");
  struct Case {
    std::string path;
    std::string error;  // empty: written
  };
  const Case cases[] = {
      {fifo, "not a regular file"},        {dir_ + "/link-to-fifo", "not a regular file"},
      {"/dev/null", "not a regular file"}, {dir_ + "/folder", "not a regular file"},
      {dir_ + "/link-to-file", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // A write that blocks is released by a reader after the guard's deadline, and fails.
    auto written = std::async(std::launch::async, [&] { return write_output(c.path, "new"); });
    if (written.wait_for(std::chrono::seconds(60)) == std::future_status::timeout) {
      ADD_FAILURE() << "the write blocked";
      // Opening the fifo to read lets a writer blocked in its open go on, so the future can finish
      // before moving to the next case.
      Descriptor reader{::open(fifo.c_str(), O_RDONLY | O_NONBLOCK)};
      written.wait();
      continue;
    }
    auto r = written.get();
    if (c.error.empty()) {
      EXPECT_TRUE(r);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), "couldn't write " + c.path + ": " + c.error);
    }
  }
  // Through the link, into the file it names; the link stays a link.
  EXPECT_EQ(read(target), "new");
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ + "/link-to-file"));
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

// Even with a reader present, so that opening to write would not block, the fifo is refused and
// receives nothing.
TEST_F(Output, AFifoWithAReaderGetsNothing) {
  std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Descriptor reader{::open(fifo.c_str(), O_RDONLY | O_NONBLOCK)};
  ASSERT_GE(reader.get(), 0);
  auto r = write_output(fifo, "new");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "couldn't write " + fifo + ": not a regular file");
  char buffer[8];
  // Zero or less covers both end of file and nothing waiting on the nonblocking reader.
  EXPECT_LE(::read(reader.get(), buffer, sizeof buffer), 0);
}

// The system's text follows with its error number. A path byte that is not UTF-8 is shown as
// U+FFFD.
TEST_F(Output, AFolderThatDoesNotExist) {
  std::string path = dir_ + "/missing/out.pdf";
  EXPECT_EQ(write_output(path, "x").error(), "couldn't write " + path + ": No such file or directory (os error 2)");
  EXPECT_EQ(write_output("/tmp/\xff-missing/out", "x").error(),
            "couldn't write /tmp/\ufffd-missing/out: No such file or directory (os error 2)");
}

// The set of entry names directly in a folder, used to prove that no temporary or stray file is
// left.
std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// A failure at any step leaves the file byte-identical, its folder as it was, and the text names
// the output path (as given, a link too) with the system's answer.
TEST_F(Output, AWriteThatFailsAtAnyStepKeepsTheOldFile) {
  // The link names "keep.pdf" relative to its own folder, so it resolves to the target.
  const std::string target = dir_ + "/keep.pdf", link = dir_ + "/link.pdf";
  const std::string old_bytes("%PDF-old\0\xff bytes", 16);
  std::ofstream(target, std::ios::binary) << old_bytes;
  ASSERT_EQ(::chmod(target.c_str(), 0604), 0);
  std::filesystem::create_symlink("keep.pdf", link);
  const std::set<std::string> names{"keep.pdf", "link.pdf"};
  // The fault hook is asked at each step with that step and a path, and returns an errno to fail
  // that step or 0 to go on. Every step is failed with ENOSPC, once through the path and once
  // through the link.
  for (auto step :
       {AtomicFileStep::Create, AtomicFileStep::Write, AtomicFileStep::Sync, AtomicFileStep::Permissions, AtomicFileStep::Rename}) {
    for (const std::string& path : {target, link}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(step)) + " " + path);
      quorlix::detail::set_atomic_file_fault([step](AtomicFileStep at, const std::string&) { return at == step ? ENOSPC : 0; });
      auto r = write_output(path, "%PDF-new content");
      // The hook is cleared before any assertion can stop the test, so it never outlives this
      // write.
      quorlix::detail::set_atomic_file_fault(nullptr);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), "couldn't write " + path + ": No space left on device (os error 28)");
      EXPECT_EQ(read(target), old_bytes);
      EXPECT_EQ(std::filesystem::status(target).permissions(), static_cast<std::filesystem::perms>(0604));
      EXPECT_EQ(names_in(dir_), names);
    }
  }
  // A new file that fails is not left behind either.
  quorlix::detail::set_atomic_file_fault([](AtomicFileStep at, const std::string&) { return at == AtomicFileStep::Sync ? EIO : 0; });
  EXPECT_EQ(write_output(dir_ + "/new.pdf", "x").error(), "couldn't write " + dir_ + "/new.pdf: Input/output error (os error 5)");
  quorlix::detail::set_atomic_file_fault(nullptr);
  EXPECT_EQ(names_in(dir_), names);
}

// A file with other links is written in place. Failing before it changed, it stays as it was;
// failing once it began to change, the whole new content waits beside it, and the text says where.
TEST_F(Output, AnInPlaceWriteThatFailsSaysWhereTheNewContentIs) {
  // The second hard link gives the target two links, which makes the write happen in place.
  const std::string target = dir_ + "/out.html", other = dir_ + "/other.html";
  const std::string old_bytes(5000, 'o');
  std::ofstream(target, std::ios::binary) << old_bytes;
  ASSERT_EQ(::link(target.c_str(), other.c_str()), 0);
  // The counter counts only Overwrite steps. A fail_at of 1 fails the first one, before the file
  // changed, and 2 fails the second, after it began to change.
  for (int fail_at : {1, 2}) {
    SCOPED_TRACE(fail_at);
    int step = 0;
    quorlix::detail::set_atomic_file_fault(
        [&](AtomicFileStep s, const std::string&) { return s == AtomicFileStep::Overwrite && ++step == fail_at ? EIO : 0; });
    auto r = write_output(target, "<p>new</p>");
    quorlix::detail::set_atomic_file_fault(nullptr);
    ASSERT_FALSE(r);
    auto names = names_in(dir_);
    names.erase("out.html");
    names.erase("other.html");
    // The first failure leaves the other link's bytes as they were and adds no file. The second
    // leaves exactly one extra file holding the whole new content, named in the text.
    if (fail_at == 1) {
      EXPECT_EQ(r.error(), "couldn't write " + target + ": Input/output error (os error 5)");
      EXPECT_EQ(read(other), old_bytes);
      EXPECT_TRUE(names.empty());
    } else {
      ASSERT_EQ(names.size(), 1u);
      const std::string copy = dir_ + "/" + *names.begin();
      EXPECT_EQ(r.error(), "couldn't write " + target + ": Input/output error (os error 5); the whole new content is kept in " + copy);
      EXPECT_EQ(read(copy), "<p>new</p>");
      // The copy is removed so the folder holds only the two links again.
      std::filesystem::remove(copy);
    }
  }
}

// What the output file is outlives an export as it outlives a save, exported by root and by an
// unprivileged user: its owner and group, its other links, its extended attributes and ACL. The
// set-id bits and a file capability, privileges of the old content, are not carried onto the new.
TEST_F(Output, AnExportKeepsWhatASaveKeeps) {
  using namespace quorlix::fileio::testing;
  // Making files of two owners and running the write as another user both need root.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make files of two owners and to act as another user";
  const std::string capability = net_raw_capability();
  // Each case gives the output's owner (also used as its group), its mode, its folder's mode and
  // whether it has a second link. It also gives the extended attributes to set on it, and whether
  // the unprivileged exporter is refused.
  struct Case {
    const char* name;
    uid_t owner;
    mode_t mode;
    mode_t folder_mode;
    bool second_link;
    std::map<std::string, std::string> attributes;
    bool refused_for_the_user;  // and written by root
  } cases[] = {
      {"a hard-linked output", kNobody, 0644, 0777, true, {}, false},
      {"ACL and extended attributes",
       kNobody,
       0640,
       0777,
       false,
       {{"user.origin", "camera"}, {"system.posix_acl_access", acl_with(4242, 4)}},
       false},
      {"root's 0666 file in a shared 0777 folder", 0, 0666, 0777, false, {{"user.origin", "scanner"}}, false},
      {"root's 0666 file in a sticky folder", 0, 0666, 01777, false, {}, false},
      // As a save: no temporary file can be made beside it, and nothing is written.
      {"the user's file in a 0555 folder", kNobody, 0644, 0555, false, {}, true},
      {"root's setuid file", 0, 04777, 0777, false, {}, false},
      {"root's setuid file with a second link", 0, 04777, 0777, true, {}, false},
      {"the user's setgid file", kNobody, 02775, 0777, false, {}, false},
      {"root's file with a capability", 0, 0777, 0777, false, {{"security.capability", capability}}, false},
  };
  // Every case runs twice, exported once by root and once by the unprivileged user.
  const struct Exporter {
    const char* name;
    uid_t uid;
  } exporters[] = {{"root", 0}, {"the user", kNobody}};
  // The unprivileged child has to pass through dir_ to reach each case's folder.
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  int n = 0;
  for (const auto& exporter : exporters) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", exported by " + exporter.name);
      // n runs across both loops, so each run gets a folder of its own.
      const std::string folder = dir_ + "/case" + std::to_string(n++);
      std::filesystem::create_directory(folder);
      const std::string target = folder + "/out.html";
      std::ofstream(target, std::ios::binary) << "old export";
      ASSERT_EQ(::chown(target.c_str(), c.owner, c.owner), 0);
      ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
      bool set_up = true;
      for (const auto& [name, value] : c.attributes)
        if (::setxattr(target.c_str(), name.c_str(), value.data(), value.size(), 0) != 0) set_up = false;
      if (!set_up) {
        ADD_FAILURE() << "cannot set the attributes: " << std::strerror(errno);
        continue;
      }
      if (c.second_link) {
        ASSERT_EQ(::link(target.c_str(), (folder + "/other.html").c_str()), 0);
      }
      // The folder's mode is set only after the file is prepared, so a 0555 folder still lets
      // setup finish.
      ASSERT_EQ(::chmod(folder.c_str(), c.folder_mode), 0);
      const auto names = names_in(folder);
      const auto before = identity_of(target);

      // in_child_as runs the write in a child process as the given user and group, and brings back
      // its text.
      const std::string got = in_child_as(exporter.uid, exporter.uid, [&] {
        auto r = write_output(target, "<p>new</p>");
        return r ? std::string("written") : r.error();
      });
      auto after = identity_of(target);
      ::chmod(folder.c_str(), 0755);
      // Root is not held back by a 0555 folder, so only the unprivileged exporter expects the
      // refusal, with nothing changed.
      if (c.refused_for_the_user && exporter.uid != 0) {
        EXPECT_EQ(got, "couldn't write " + target + ": Permission denied (os error 13)");
        EXPECT_EQ(read(target), "old export");
        EXPECT_EQ(after, before);
        EXPECT_EQ(names_in(folder), names);
        continue;
      }
      EXPECT_EQ(got, "written");
      EXPECT_EQ(read(target), "<p>new</p>");
      if (c.second_link) {
        // A second link means the write happened in place, keeping the inode and updating both
        // names.
        EXPECT_EQ(after.inode, before.inode);
        EXPECT_EQ(read(folder + "/other.html"), "<p>new</p>");
      }
      // Everything in the file's identity is expected unchanged except the inode, which a rename
      // may change. The set-user-ID and set-group-ID bits and the file capability are also
      // expected to be gone from the new content.
      auto expected = before;
      expected.inode = after.inode;
      expected.mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
      expected.attributes.erase("security.capability");
      EXPECT_EQ(after, expected);
      EXPECT_EQ(names_in(folder), names) << "no temporary file left";
    }
  }
}

}  // namespace
}  // namespace quorlix::exporting
