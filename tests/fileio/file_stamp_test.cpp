// Stamp texts (before and after 1970, without a time) and stamps of real files.
#include "fileio/file_stamp.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace quorlix;
using namespace quorlix::fileio;

namespace {

// Stamp texts read size, seconds.nanoseconds, inode. Nanoseconds always have nine digits, and
// negative times are printed with a single sign over the whole value.
TEST(StampText, Table) {
  struct Case {
    FileStamp stamp;
    const char* text;
  };
  const Case cases[] = {
      {{12, 42, FileTime{3, 5}}, "12:3.000000005:42"},
      {{0, 1, FileTime{0, 0}}, "0:0.000000000:1"},
      {{7, 9, std::nullopt}, "7:none:9"},
      {{1, 2, FileTime{-1, 0}}, "1:-1.000000000:2"},
      {{1, 2, FileTime{-3, 250'000'000}}, "1:-2.750000000:2"},  // 2.75 s before 1970
      {{1, 2, FileTime{-1, 999'999'999}}, "1:-0.000000001:2"},
      {{18446744073709551615ull, 3, FileTime{1700000000, 123456789}}, "18446744073709551615:1700000000.123456789:3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stamp_text(c.stamp), c.text);
    // Read back, every text names the stamp it was written from.
    EXPECT_EQ(parse_stamp_text(c.text), c.stamp) << c.text;
  }
  // These are rejected: wrong field counts, a trailing colon, nanoseconds with anything but nine
  // digits, signs on the size, doubled signs, non-digits and misspelled "none".
  for (const char* text : {"", "absent", "12:3.000000005", "12:3.5:42", "x:3.000000005:42", "12:3.000000005:", "-12:3.000000005:42",
                           "12:3.0000000050:42", "12:--3.000000005:42", "12:3.00000000x:42", "12:nonee:42", "12:3.000000005:42:1"})
    EXPECT_EQ(parse_stamp_text(text), std::nullopt) << text;
}

TEST(StampEquality, AbsentTimesMatchOnlyEachOther) {
  FileStamp a{1, 2, std::nullopt}, b{1, 2, std::nullopt}, c{1, 2, FileTime{0, 0}};
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  // Stamps differ when only the nanoseconds differ, and on the next line when only the second
  // field differs.
  EXPECT_NE((FileStamp{1, 2, FileTime{0, 1}}), c);
  EXPECT_NE((FileStamp{1, 3, FileTime{0, 0}}), c);
}

TEST(StampOfPath, RealFilesFollowLinksAndReportErrors) {
  const quorlix::fileio::testing::TempDir scratch;
  const auto& dir = scratch.path();
  auto file = dir / "f.txt";
  { std::ofstream(file) << "hello"; }
  // A time before 1970 set on purpose, as old archives carry.
  timespec times[2] = {{-100, 500'000'000}, {-100, 500'000'000}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  std::filesystem::create_symlink(file, dir / "link");

  auto s = stamp_of_path(file.string());
  ASSERT_TRUE(s);
  struct stat st {};
  ::stat(file.c_str(), &st);
  EXPECT_EQ(s->size, 5u);
  EXPECT_EQ(s->inode, st.st_ino);
  EXPECT_EQ(stamp_text(*s), "5:-99.500000000:" + std::to_string(st.st_ino));
  // A stamp taken through the symlink equals the stamp of its target.
  EXPECT_EQ(stamp_of_path((dir / "link").string()), s);

  auto missing = stamp_of_path((dir / "nope").string());
  ASSERT_FALSE(missing);
  // The error is the errno value.
  EXPECT_EQ(missing.error(), ENOENT);
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
}

}  // namespace
