// Whole reads: the encoding judged over the whole file, line-ending samples of the decoded
// text, mixed endings, the baseline, and the refusals.
#include "fileio/whole_document.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "core/build_config.h"
#include "fileio/document.h"
#include "temp_dir.h"

using namespace quorlix;
using namespace quorlix::fileio;
using quorlix::fileio::testing::TempDir;
using E = TextEncoding;

namespace {

TEST(ReadWholeDocument, Fixtures) {
  std::string late_1252(200 * 1024, 'a');
  late_1252[150 * 1024] = '\xE9';
  std::string stray;
  for (int i = 0; i < 100; ++i) stray += "\xC3\xA9 ";
  stray += "\xFF";
  struct Case {
    const char* name;
    std::string bytes;
    E encoding;
    LineEnding ending;
    bool lossy, mixed;
    std::string text;  // empty: not compared
  };
  const Case cases[] = {
      {"empty", "", E::Utf8, LineEnding::LF, false, false, ""},
      {"CR LF only", "a\r\nb\r\n", E::Utf8, LineEnding::CRLF, false, false, "a\nb\n"},
      {"mixed", "a\r\nb\nc", E::Utf8, LineEnding::LF, false, true, "a\nb\nc"},
      {"lone CRs", "a\rb\rc", E::Utf8, LineEnding::CR, false, false, "a\nb\nc"},
      {"Windows-1252 beyond the head sample", late_1252, E::Windows1252, LineEnding::LF, false, false, ""},
      {"a stray byte among many characters", stray, E::Utf8, LineEnding::LF, true, false, ""},
      {"UTF-8 BOM", "\xEF\xBB\xBFhi", E::Utf8Bom, LineEnding::LF, false, false, "hi"},
      {"UTF-16 BE odd byte", std::string("\xFE\xFF\0h\0", 5), E::Utf16Be, LineEnding::LF, true, false, "h\xEF\xBF\xBD"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = dir.write("f.txt", c.bytes);
    auto doc = read_whole_document(path);
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ(doc->encoding, c.encoding);
    EXPECT_EQ(doc->line_ending, c.ending);
    EXPECT_EQ(doc->lossy, c.lossy);
    EXPECT_EQ(doc->mixed_line_endings, c.mixed);
    EXPECT_EQ(doc->size, c.bytes.size());
    EXPECT_EQ(doc->stamp, *stamp_of_path(path));
    if (!c.text.empty() || c.bytes.empty()) {
      EXPECT_EQ(doc->text, c.text);
    }
    ::unlink(path.c_str());  // a new inode for the next case
  }
}

TEST(ReadWholeDocument, LineEndingSampleIsCutInTheDecodedText) {
  // UTF-16: 65,536 raw bytes hold only the first 32,768 characters. CR LF rules there, LF in
  // the rest of the first 65,536 decoded bytes, CR LF again beyond them.
  std::string text;
  for (int i = 0; i < 10; ++i) text += "crlf\r\n";
  text += std::string(32'768 - text.size(), 'x');
  for (int i = 0; i < 20; ++i) text += "lf\n";
  text += std::string(65'536 - text.size() - 1, 'y') + "\xC3\xA9";  // a character across the cut
  for (int i = 0; i < 100; ++i) text += "crlf\r\n";
  auto bytes = encode_document(text, E::Utf16Le, LineEnding::LF);
  auto raw = encode_text(text, E::Utf16Le);
  std::string file = "\xFF\xFE" + std::string(raw->begin(), raw->end());
  TempDir dir;
  auto doc = read_whole_document(dir.write("u16.txt", file));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->line_ending, LineEnding::LF);
  EXPECT_TRUE(doc->mixed_line_endings);
  // The lines that differ from the sample's ending: the first ten, and the hundred at the end.
  EXPECT_EQ(doc->other_line_endings, "0,10C20,100C");
  EXPECT_FALSE(doc->lossy);
}

// Another program changes the file while each read is under way (between the read and the
// status call after it): the read is tried again, and refused after the third change.
TEST(ReadWholeDocument, AFileThatKeepsChangingIsRefusedAfterThreeAttempts) {
  TempDir dir;
  for (int changes : {1, 2, 3}) {
    SCOPED_TRACE(changes);
    auto path = dir.write("busy.txt", "first version\n");
    int reads = 0;
    auto doc = fileio::detail::read_whole_document(path, [&] {
      if (++reads <= changes) dir.write("busy.txt", "version " + std::string(static_cast<std::size_t>(reads), '+') + "\n");
    });
    if (changes < kStableReadAttempts) {
      ASSERT_TRUE(doc) << doc.error();
      EXPECT_EQ(reads, changes + 1);
      EXPECT_EQ(doc->text, "version " + std::string(static_cast<std::size_t>(changes), '+') + "\n");
    } else {
      ASSERT_FALSE(doc);
      EXPECT_EQ(reads, kStableReadAttempts);
      EXPECT_EQ(doc.error(), path + " keeps changing on disk while it is being read; try again in a moment.");
    }
  }
}

TEST(ReadWholeDocument, Refusals) {
  TempDir dir;
  EXPECT_EQ(read_whole_document(dir.file("missing")).error(), "No such file or directory (os error 2)");
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  EXPECT_EQ(read_whole_document(dir.file("fifo")).error(),
            "cannot open " + dir.file("fifo") + ": it is not a regular file (a pipe, socket or device)");
  auto big = dir.file("big");
  ASSERT_EQ(::truncate(dir.write("big", "").c_str(), kWholeLoadLimit + 1), 0);
  EXPECT_EQ(read_whole_document(big).error(), "file too large to load whole: 67108865 bytes exceeds the 67108864-byte full-load limit");
}

}  // namespace
