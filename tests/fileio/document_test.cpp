// The head of a file, file names for language detection, and line ranges within the reply cap.
#include "fileio/document.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "fileio/line_index.h"
#include "temp_dir.h"

using namespace quorlix;
using namespace quorlix::fileio;
using quorlix::fileio::testing::age_file;
using quorlix::fileio::testing::rewrite_file;
using quorlix::fileio::testing::TempDir;
using E = TextEncoding;

namespace {

TEST(PathFileName, Table) {
  struct Case {
    const char* path;
    const char* name;
  };
  const Case cases[] = {{"/a/b/notes.md", "notes.md"},
                        {"notes.md", "notes.md"},
                        {"/a/b/", "b"},
                        {"/a/b/.", "b"},
                        {"/", ""},
                        {"", ""},
                        {"/a/..", ""},
                        {"./x.h", "x.h"},
                        {".", ""},
                        {"a//b", "b"},
                        {"/a/\xFF.txt", "\xEF\xBF\xBD.txt"}};
  for (const auto& c : cases) EXPECT_EQ(path_file_name(c.path), c.name) << c.path;
}

TEST(WholeCharacters, CutsBackToACharacterBoundary) {
  struct Case {
    std::string bytes;
    E e;
    std::size_t n;
  };
  const Case cases[] = {
      {"ab\xC3", E::Utf8, 2},
      {"ab\xC3\xA9", E::Utf8, 4},
      {"a\xE2\x82", E::Utf8, 1},
      {"\xF0\x9F\x98", E::Utf8, 0},
      {"a\x80", E::Utf8, 2},
      {"ab\xC3", E::Windows1252, 3},
      {std::string("a\0b", 3), E::Utf16Le, 2},
      {std::string("a\0\x3D\xD8", 4), E::Utf16Le, 2},
      {std::string("\xD8\x3D", 2), E::Utf16BeNoBom, 0},
      {std::string("\x3D\xD8\x00\xDE", 4), E::Utf16Le, 4},
  };
  for (const auto& c : cases) EXPECT_EQ(whole_characters(ByteView(std::string_view(c.bytes)), c.e), c.n) << c.bytes.size();
}

TEST(FileHead, SamplesAfterTheBom) {
  TempDir dir;
  // 200 KiB: clean ASCII head, Windows-1252 bytes further on. The head judges UTF-8.
  std::string body(200 * 1024, 'a');
  body[150 * 1024] = '\xE9';
  auto file = map_file(dir.write("late.txt", body));
  auto head = read_file_head(**file);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->encoding, E::Utf8);
  EXPECT_FALSE(head->lossy());
  EXPECT_EQ(head->bytes.size(), kDetectionSample + 3);

  auto le = map_file(dir.write("le.txt", std::string("\xFF\xFEh\0i\0\r\0\n\0", 10)));
  auto le_head = read_file_head(**le);
  EXPECT_EQ(le_head->encoding, E::Utf16Le);
  EXPECT_EQ(le_head->bom, 2u);
  EXPECT_EQ(le_head->language_head(), "hi\r\n");
  EXPECT_EQ(le_head->line_ending(), LineEnding::CRLF);

  // The whole file: its cut end is a fault, which the characters before it outweigh.
  std::string cut;
  for (int i = 0; i < 10; ++i) cut += "\xC3\xA9";
  auto broken = map_file(dir.write("b.txt", cut + "\xE2\x82"));
  EXPECT_EQ(read_file_head(**broken)->encoding, E::Utf8);
  EXPECT_TRUE(read_file_head(**broken)->lossy());
}

OpenDocument open_doc(const std::string& path, E e) {
  auto file = map_file(path);
  auto first = index_first_lines(**file, 2000, e);
  return new_open_document(*file, e, std::move(first->index), first->complete);
}

TEST(ReadLineRange, AGiantLineIsCutAtTheReplyCap) {
  TempDir dir;
  std::string giant(kMaxLineRangeBytes + 100, 'x');
  giant.replace(kMaxLineRangeBytes - 1, 2, "\xC3\xA9");  // a character across the cap
  auto doc = open_doc(dir.write("giant.txt", giant), E::Utf8);
  auto lines = read_line_range(doc, 0, 1);
  ASSERT_TRUE(lines) << lines.error();
  ASSERT_EQ(lines->size(), 1u);
  EXPECT_EQ((*lines)[0].size(), kMaxLineRangeBytes - 1);
  EXPECT_EQ((*lines)[0].find("\xEF\xBF\xBD"), std::string::npos);

  // Many lines beyond the cap: the reply stops inside the line that crosses it.
  std::string many;
  while (many.size() < kMaxLineRangeBytes + 5000) many += std::string(999, 'y') + "\n";
  auto doc2 = open_doc(dir.write("many.txt", many), E::Utf8);
  auto part = read_line_range(doc2, 0, 1'000'000);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->size(), kMaxLineRangeBytes / 1000 + 1);
  EXPECT_EQ(part->back().size(), kMaxLineRangeBytes % 1000);
}

// An index that stopped at the head (opening a file whose lines outrun it) still pages every
// line beyond it: the line feeds before the head's end are counted once, those after by the seek.
TEST(ReadLineRange, LinesBeyondAHeadOnlyIndex) {
  TempDir dir;
  const std::uint64_t h = kFirstLinesHead;
  const auto path = dir.file("sparse.bin");
  {
    std::ofstream out(path, std::ios::binary);
    out << "x\n";
    out.seekp(static_cast<std::streamoff>(h - 1)) << "\nmid\n";
    out.seekp(static_cast<std::streamoff>(3 * h)) << "\ny\nz";
  }
  auto file = map_file(path);
  ASSERT_TRUE(file);
  auto head = index_head_lines(**file, 2000, E::Utf8);
  ASSERT_TRUE(head);
  ASSERT_FALSE(head->complete);
  auto doc = new_open_document(*file, E::Utf8, std::move(head->index), false);
  struct Case {
    std::uint64_t start, end;
    std::vector<std::string> lines;
  };
  const Case cases[] = {{0, 1, {"x"}}, {2, 3, {"mid"}}, {4, 6, {"y", "z"}}, {5, 9, {"z"}}, {6, 7, {}}};
  for (const auto& c : cases) {
    auto lines = read_line_range(doc, c.start, c.end);
    ASSERT_TRUE(lines) << lines.error();
    EXPECT_EQ(*lines, c.lines) << c.start;
  }
  auto zeros = read_line_range(doc, 3, 4);
  ASSERT_TRUE(zeros);
  EXPECT_EQ(*zeros, std::vector<std::string>{std::string(2 * h - 4, '\0')});
}

// However many lines are asked for, one read holds at most kMaxLineRangeLines lines and
// kMaxLineRangeBytes bytes, and says when a bound cut it.
TEST(ReadBoundedLines, OneReadHoldsAtMostItsLinesAndBytes) {
  TempDir dir;
  constexpr std::uint64_t kAll = UINT64_MAX, kCap = kMaxLineRangeLines;
  auto lfs = open_doc(dir.write("lf.txt", std::string(70'000, '\n')), E::Utf8);
  const auto nolf_path = dir.file("nolf.bin");
  { std::ofstream(nolf_path, std::ios::binary).flush(); }
  ASSERT_EQ(::truncate(nolf_path.c_str(), 64ll << 30), 0);
  auto nolf_file = map_file(nolf_path);
  ASSERT_TRUE(nolf_file);
  auto nolf_head = index_head_lines(**nolf_file, 2000, E::Utf8);
  ASSERT_TRUE(nolf_head);
  auto nolf = new_open_document(*nolf_file, E::Utf8, std::move(nolf_head->index), false);
  struct Case {
    const char* name;
    const OpenDocument* doc;
    std::uint64_t start, end;
    std::size_t lines;
    std::size_t last_bytes;
    bool cut;
    std::optional<std::uint64_t> shown;  // the last line shown in part: its bytes held
  };
  const Case cases[] = {
      {"every line asked for", &lfs, 0, kAll, kCap, 0, true, std::nullopt},
      {"exactly the bound", &lfs, 0, kCap, kCap, 0, false, std::nullopt},
      {"the file ends first", &lfs, 69'990, kAll, 10, 0, true, std::nullopt},
      {"the file ends first, within the bound", &lfs, 69'990, 70'005, 10, 0, false, std::nullopt},
      {"an empty range", &lfs, 5, 3, 0, 0, false, std::nullopt},
      {"past the end", &lfs, kAll - 1, kAll, 0, 0, false, std::nullopt},
      {"64 GiB without a line feed", &nolf, 0, kAll, 1, kMaxLineRangeBytes, true, kMaxLineRangeBytes},
      {"its one line", &nolf, 0, 1, 1, kMaxLineRangeBytes, true, kMaxLineRangeBytes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = read_bounded_lines(*c.doc, c.start, c.end);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->lines.size(), c.lines);
    if (!read->lines.empty()) {
      EXPECT_EQ(read->lines.back().size(), c.last_bytes);
    }
    EXPECT_EQ(read->cut, c.cut);
    EXPECT_EQ(read->last_line_shown, c.shown);
  }
}

TEST(ReadLineRange, Utf16RangesStayOnUnits) {
  TempDir dir;
  std::string le = "\xFF\xFE";
  for (int i = 0; i < 3000; ++i)
    le += std::string(
        "\x3D\xD8\x00\xDE"
        "a\0\n\0",
        8);
  auto doc = open_doc(dir.write("le.txt", le), E::Utf16Le);
  auto lines = read_line_range(doc, 2999, 3001);
  ASSERT_TRUE(lines) << lines.error();
  EXPECT_EQ(*lines, std::vector<std::string>{"\xF0\x9F\x98\x80"
                                             "a"});
}

// A file another program rewrote after its document was indexed: the offsets of the old lines
// fall in the new text, which came back as fragments under the old line numbers. Every read says
// that the file changed, and holds no line, whether its lines come from a complete index or the
// line seek beyond a head-only one.
TEST(ReadBoundedLines, AFileRewrittenUnderItsIndexGivesNoLines) {
  constexpr std::uint64_t kLines = 300'000;
  const std::string old_line = "nnnnnnnnn";
  std::string old_text;
  for (std::uint64_t i = 0; i < kLines; ++i) old_text += old_line + "\n";
  // The same size, lines of other lengths.
  std::string same_size;
  for (int i = 0; same_size.size() < old_text.size(); ++i) same_size += "NEW " + std::to_string(i) + " " + std::string(i % 13, 'n') + "\n";
  same_size.resize(old_text.size() - 1);
  same_size += "\n";
  std::string longer, shorter;
  for (std::uint64_t i = 0; i < 2 * kLines; ++i) longer += "wwwww\n";
  for (std::uint64_t i = 0; i < kLines / 3; ++i) shorter += "wwwww\n";
  struct Case {
    const char* name;
    const std::string* text;
    bool truncate;
    bool shorter;
  };
  const Case cases[] = {
      {"in place, the same size", &same_size, false, false},
      {"emptied, then more text", &longer, true, false},
      {"emptied, then less text", &shorter, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir.write("log.txt", old_text);
    age_file(path);
    auto file = map_file(path);
    ASSERT_TRUE(file);
    auto whole = index_first_lines(**file, kLines + 1, E::Utf8);
    auto head = index_first_lines(**file, kFirstLines, E::Utf8);
    ASSERT_TRUE(whole && whole->complete && head && !head->complete);
    const OpenDocument indexed = new_open_document(*file, E::Utf8, std::move(whole->index), true);
    const OpenDocument sought = new_open_document(*file, E::Utf8, std::move(head->index), false);
    const std::uint64_t starts[] = {0, 1000, 250'000, kLines - 2};
    for (const auto* doc : {&indexed, &sought})
      for (auto start : starts)
        ASSERT_EQ(*read_line_range(*doc, start, start + 3), std::vector<std::string>(start + 3 > kLines ? 2 : 3, old_line));

    ASSERT_TRUE(rewrite_file(path, *c.text, c.truncate));
    const std::string said = c.shorter ? truncated_text(path) : changed_text(path);
    for (const auto* doc : {&indexed, &sought})
      for (auto start : starts) {
        auto read = read_bounded_lines(*doc, start, start + 3);
        EXPECT_EQ(read.has_value() ? "lines" : read.error(), said) << (doc == &indexed ? "indexed " : "sought ") << start;
      }
  }
}

}  // namespace
