// Windowed saves' pure parts, on bytes in memory: building the region line by line, the
// line-break test, and carrying the line index over (checked against a full rescan). Nothing here
// starts a thread, so this program runs under ASan but not TSan.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "../support/sanitizer_scale.h"
#include "fileio/encoding.h"
#include "fileio/line_index.h"
#include "fileio/partial_save.h"

using namespace quorlix;
using namespace quorlix::fileio;

namespace {

using Lines = std::vector<std::string>;

// Dereferences the result of encode_text without checking it, so every text given here must be
// encodable in the encoding.
Bytes enc(std::string_view text, TextEncoding e) { return *encode_text(text, e); }
std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Defaults to LF as the chosen ending and to UTF-8, which most cases below use.
std::expected<WindowSplice, PartialSaveError> splice(std::string_view window, std::string_view content, const Lines& expected,
                                                     LineEnding ending = LineEnding::LF, TextEncoding e = TextEncoding::Utf8) {
  return splice_window(ByteView(window), e, content, expected, ending);
}

// The table expects these rules. Untouched lines keep their own bytes and breaks. A new or edited
// line takes the ending most common in the window, and the chosen ending breaks a tie, with CR
// taken as CRLF. A last line without a break stays without one. An edited line with "x\r" keeps
// its CR as text and gets "x\r\r\n". The empty piece after content's final "\n" counts as a line,
// so "a\nb\n" over lines a,b gives "a\nb\n\n".
TEST(SpliceWindow, RegionTable) {
  struct Case {
    const char* name;
    std::string window, content;
    Lines expected;
    LineEnding ending;
    std::string region;
    bool unchanged;
  } cases[] = {
      {"nothing edited", "a\r\nb\n", "a\nb", {"a", "b"}, LineEnding::LF, "a\r\nb\n", true},
      {"middle of CRLF lines, LF chosen", "a\r\nb\r\nc\r\n", "a\nB\nc", {"a", "b", "c"}, LineEnding::LF, "a\r\nB\r\nc\r\n", false},
      {"LF majority", "a\nb\nc\r\n", "a\nX\nc", {"a", "b", "c"}, LineEnding::CRLF, "a\nX\nc\r\n", false},
      {"tie takes the chosen ending", "a\r\nb\n", "a\nb\nn", {"a", "b"}, LineEnding::CRLF, "a\r\nb\nn\r\n", false},
      {"tie with CR taken as CR LF", "a\r\nb\n", "a\nb\nn", {"a", "b"}, LineEnding::CR, "a\r\nb\nn\r\n", false},
      {"no breaks at all, LF chosen", "x", "y", {"x"}, LineEnding::LF, "y", false},
      {"last line without break stays so", "x\ny", "x\nz", {"x", "y"}, LineEnding::LF, "x\nz", false},
      {"new empty last line gets a break", "x\ny", "x\ny\n", {"x", "y"}, LineEnding::LF, "x\ny\n\n", false},
      {"empty line added after b", "a\nb\n", "a\nb\n", {"a", "b"}, LineEnding::LF, "a\nb\n\n", false},
      {"lines removed", "a\nb\nc\nd\n", "a\nd", {"a", "b", "c", "d"}, LineEnding::LF, "a\nd\n", false},
      {"line inserted", "a\nd\n", "a\nb\nc\nd", {"a", "d"}, LineEnding::LF, "a\nb\nc\nd\n", false},
      {"text ending in CR keeps it", "a\nb\n", "a\nx\r", {"a", "b"}, LineEnding::LF, "a\nx\r\r\n", false},
      {"lone CR inside a line is text", "a\rb\n", "a\rB", {"a\rb"}, LineEnding::LF, "a\rB\n", false},
      {"past the end, nothing sent", "", "", {}, LineEnding::LF, "", true},
  };
  // Each case goes through the default UTF-8 wrapper with only the case's ending varied.
  for (const auto& c : cases) {
    auto r = splice(c.window, c.content, c.expected, c.ending);
    // ASSERT rather than EXPECT, because the next lines dereference r and would be invalid on an
    // error.
    ASSERT_TRUE(r) << c.name << ": " << r.error().text();
    EXPECT_EQ(str(r->region), c.region) << c.name;
    EXPECT_EQ(r->unchanged, c.unchanged) << c.name;
  }
}

// A window that stops inside its last line, whose rest stays on disk after the region: that line
// is never given a break of its own, and an empty start of it is a line like any other.
TEST(SpliceWindow, WindowEndingInsideItsLastLine) {
  // Here region_lines is the expected result of re-splitting the region with the same mid-line
  // flag. For example, "a\n" must read back as {"a", ""}, an empty start of the cut line rather
  // than nothing.
  struct Case {
    const char* name;
    std::string window, content;
    Lines expected;
    std::string region;
    Lines region_lines;
  } cases[] = {
      {"typed at its start", "abc", "Xabc", {"abc"}, "Xabc", {"Xabc"}},
      {"a break typed inside it", "a\nbcd", "a\nb\ncd", {"a", "bcd"}, "a\nb\ncd", {"a", "b", "cd"}},
      {"its shown part deleted", "a\nbcd", "a\n", {"a", "bcd"}, "a\n", {"a", ""}},
      {"its empty start, text typed", "a\n", "a\nnew", {"a", ""}, "a\nnew", {"a", "new"}},
      {"nothing shown, nothing typed", "", "", {""}, "", {""}},
      {"nothing shown, text typed", "", "x", {""}, "x", {"x"}},
      {"a line above it edited", "a\r\nbcd", "A\nbcd", {"a", "bcd"}, "A\r\nbcd", {"A", "bcd"}},
  };
  for (const auto& c : cases) {
    // The trailing true marks the window as stopping inside its last line, as the comment above
    // the test describes.
    auto r = splice_window(ByteView(c.window), TextEncoding::Utf8, c.content, c.expected, LineEnding::LF, true);
    ASSERT_TRUE(r) << c.name << ": " << r.error().text();
    EXPECT_EQ(str(r->region), c.region) << c.name;
    // Splitting the region again checks that the cut line got no break of its own: "a\nb\ncd" must
    // give three lines, the last being "cd".
    EXPECT_EQ(region_lines(ByteView(r->region), TextEncoding::Utf8, true), c.region_lines) << c.name;
  }
}

// Both UTF-16 byte orders are tested without a BOM. The edited line TWO takes the window's CRLF
// majority over the chosen LF, and "three" stays without a break.
TEST(SpliceWindow, Utf16KeepsUntouchedLinesAndEncodesNewOnes) {
  for (auto e : {TextEncoding::Utf16LeNoBom, TextEncoding::Utf16BeNoBom}) {
    const Bytes window = enc("one\r\ntwo\r\nthree", e);
    auto r = splice_window(ByteView(window), e, "one\nTWO\nthree", {"one", "two", "three"}, LineEnding::LF);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->region, enc("one\r\nTWO\r\nthree", e));
  }
}

TEST(SpliceWindow, Refusals) {
  struct Case {
    const char* name;
    std::string window, content;
    Lines expected;
    TextEncoding encoding;
    std::string text;
  } cases[] = {
      {"one line fewer loaded",
       "a\nb\nc\n",
       "a\nb",
       {"a", "b"},
       TextEncoding::Utf8,
       "the file on disk no longer matches what was loaded into the editor (2 lines expected, 3 found)"},
      {"second line differs",
       "a\nb\nc\n",
       "a\nb\nc",
       {"a", "B", "c"},
       TextEncoding::Utf8,
       "the file on disk no longer matches what was loaded into the editor (3 lines expected, 3 found, first difference at line 2 of the "
       "loaded window)"},
      {"replacing an undecodable line",
       "ok\nbad\xFF\n",
       "ok\nfixed",
       {"ok", "bad\xEF\xBF\xBD"},
       TextEncoding::Utf8,
       "line 2 of the loaded window contains bytes that aren't valid in this file's encoding, and saving this edit would replace them "
       "with the lossy text shown in the editor"},
      {"a character Windows-1252 lacks",
       "a\n",
       "\xCE\xA9",
       {"a"},
       TextEncoding::Windows1252,
       "the character '\xCE\xA9' (U+03A9) cannot be saved as Windows-1252; a large file can't be converted to another encoding"},
      {"no lines at this position", "", "text", {}, TextEncoding::Utf8, "no lines of the file are loaded at this position"},
  };
  // Every case uses LF and differs only in encoding, so the message comes from content, expected
  // lines or encoding alone.
  for (const auto& c : cases) {
    auto r = splice(c.window, c.content, c.expected, LineEnding::LF, c.encoding);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().text(), c.text) << c.name;
  }
}

// Both undecodable lines match the lossy expected text and are not edited, so their original \xFF
// and \xFE bytes are written back. Only "ok" changes. The last line, typed without a break, keeps
// the window's "\n".
TEST(SpliceWindow, UndecodableLineKeptOutsideTheEditIsFine) {
  auto r = splice("bad\xFF\nok\nbad\xFE\n", "bad\xEF\xBF\xBD\nOK\nbad\xEF\xBF\xBD", {"bad\xEF\xBF\xBD", "ok", "bad\xEF\xBF\xBD"});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(str(r->region), "bad\xFF\nOK\nbad\xFE\n");
}

// The table expects true only when the bytes just before pos end a whole line-feed unit of the
// encoding. Position 0 and a position after text give false, and so does an odd offset inside a
// UTF-16 unit.
TEST(FollowsLineBreak, Table) {
  const Bytes le = enc("\xEF\xBB\xBF", TextEncoding::Utf8);  // placeholder to keep the table readable
  (void)le;
  const std::string utf8 = "a\nb";
  // The explicit length keeps the embedded zero bytes, which a plain literal would cut at the
  // first NUL. The string is BOM FF FE followed by "a\n" and a partial "b".
  const std::string utf16le(
      "\xFF\xFE"
      "a\0\n\0b\0",
      8);
  // This is a big-endian BOM followed by a line feed and "b", 6 bytes with NULs kept. Offset 4 is
  // just after the line feed.
  const std::string utf16be("\xFE\xFF\0\n\0b", 6);
  struct Case {
    std::string bytes;
    std::uint64_t pos;
    TextEncoding e;
    bool want;
  } cases[] = {
      {utf8, 0, TextEncoding::Utf8, false},
      {utf8, 2, TextEncoding::Utf8, true},
      {utf8, 3, TextEncoding::Utf8, false},
      {"\n", 1, TextEncoding::Utf8, true},
      {"\xEF\xBB\xBF\n", 3, TextEncoding::Utf8Bom, false},
      {"\xEF\xBB\xBF\n", 4, TextEncoding::Utf8Bom, true},
      {utf16le, 2, TextEncoding::Utf16Le, false},
      {utf16le, 6, TextEncoding::Utf16Le, true},
      {utf16le, 5, TextEncoding::Utf16Le, false},
      {utf16be, 4, TextEncoding::Utf16Be, true},
      {std::string("\n\0", 2), 2, TextEncoding::Utf16BeNoBom, false},
  };
  // The message shows the position and buffer size, since the bytes themselves may not print.
  for (const auto& c : cases) EXPECT_EQ(follows_line_break(ByteView(c.bytes), c.pos, c.e), c.want) << c.pos << " in " << c.bytes.size();
}

// Each index below total_lines must have a start offset, because the optional is dereferenced
// without a check.
std::vector<std::uint64_t> starts_of(const LineIndex& index) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t i = 0; i < index.total_lines; ++i) out.push_back(*line_start_offset(index, i));
  return out;
}

// This indexes the whole view with UINT64_MAX as the limit and keeps only the index. It serves as
// the "full rescan" reference.
LineIndex full_index(ByteView bytes, TextEncoding e) { return index_first_lines(bytes, bytes.size, UINT64_MAX, e).index; }

// Trace of the first case: "a\nb\nc\n" with bytes 2..4 ("b\n") replaced by "x\ny\n" gives
// "a\nx\ny\nc\n", with starts 0,2,4,6. No line starts at the final byte after the last break. The
// last case inserts at the very end (4..4), adding start 4.
TEST(SpliceLineIndex, Examples) {
  struct Case {
    std::string old_file;
    std::uint64_t start, end;
    std::string region;
    std::vector<std::uint64_t> starts;
  } cases[] = {
      {"a\nb\nc\n", 2, 4, "x\ny\n", {0, 2, 4, 6}},
      {"a\nb", 2, 3, "b\nz", {0, 2, 4}},
      {"a\nb\n", 2, 4, "b\nc\n", {0, 2, 4}},
      {"a\nb\n", 4, 4, "c\n", {0, 2, 4}},
  };
  for (const auto& c : cases) {
    const ByteView old(c.old_file);
    // The final argument tells the splice whether the old file ended on a line break.
    auto spliced = splice_line_index(full_index(old, TextEncoding::Utf8), c.start, c.end, ByteView(c.region), TextEncoding::Utf8,
                                     follows_line_break(old, old.size, TextEncoding::Utf8));
    EXPECT_EQ(starts_of(spliced), c.starts) << c.old_file;
    // The new file is rebuilt the same way a windowed save writes it: bytes before start, the
    // region, then bytes from end.
    const std::string now = c.old_file.substr(0, c.start) + c.region + c.old_file.substr(c.end);
    EXPECT_EQ(spliced.end, now.size());
  }
}

// After windowed edits at the start, middle and end, across encodings, with and without a BOM
// and a final LF, the spliced index equals a full rescan of the new file.
TEST(SpliceLineIndex, EqualsAFullRescan) {
  // A fixed seed keeps every generated file and window the same from run to run.
  std::mt19937 rng(20261214);
  // The pieces mix one-byte, two-byte and three-byte UTF-8 with a lone "\r", which the tables
  // above treat as text inside a line.
  const char* pieces[] = {"x", "yz", "\xC3\xA9", "\xE2\x82\xAC", "\r", " ", "long line text "};
  auto random_line = [&] {
    std::string s;
    for (int n = rng() % 5; n > 0; --n) s += pieces[rng() % std::size(pieces)];
    return s;
  };
  int checked = 0;
  for (auto e : kAllEncodings) {
    for (bool final_lf : {false, true}) {
      for (int round = 0; round < 12; ++round) {
        Lines lines;
        for (int n = 1 + rng() % 30; n > 0; --n)
          lines.push_back(e == TextEncoding::Windows1252 ? "a\r" + std::to_string(rng() % 99) : random_line());
        std::string text;
        // Every line but the last gets "\n". The last gets one only when final_lf is set.
        for (std::size_t i = 0; i < lines.size(); ++i) text += lines[i] + (i + 1 < lines.size() || final_lf ? "\n" : "");
        // The file begins with the encoding's BOM bytes, if it has any, so offsets include them.
        Bytes file(bom_bytes(e).begin(), bom_bytes(e).end());
        const Bytes body = enc(text, e);
        file.insert(file.end(), body.begin(), body.end());
        const LineIndex old = full_index(ByteView(file), e);
        // A window of whole lines: at the start, in the middle, at the end, or just past it.
        const std::uint64_t total = old.total_lines;
        // There are four windows: the first two lines (fewer if the file is shorter), one middle
        // line, the last line, and the empty window at the end. The file has at least one line, so
        // total - 1 does not wrap.
        const std::uint64_t where[][2] = {
            {0, std::min<std::uint64_t>(2, total)}, {total / 2, total / 2 + 1}, {total - 1, total}, {total, total}};
        for (const auto& w : where) {
          const std::uint64_t s = line_start_offset(old, w[0]).value_or(old.end);
          const std::uint64_t t = line_start_offset(old, w[1]).value_or(old.end);
          // New window text: random lines, ending with a break when the window did (and the file goes on).
          std::string region_text;
          for (int n = rng() % 4; n > 0; --n) region_text += random_line() + "\n";
          if (rng() % 2) region_text += random_line();
          // When the file goes on after the window, the region must end in a break, or the next
          // old line would join the region's last line.
          if (t < file.size() && (region_text.empty() || region_text.back() != '\n')) region_text += "\n";
          const Bytes region = enc(region_text, e);
          Bytes now(file.begin(), file.begin() + static_cast<long>(s));
          now.insert(now.end(), region.begin(), region.end());
          now.insert(now.end(), file.begin() + static_cast<long>(t), file.end());
          // The old file's ending decides how the splice treats a region placed after its last
          // byte.
          auto spliced = splice_line_index(old, s, t, ByteView(region), e, follows_line_break(ByteView(file), file.size(), e));
          const LineIndex rescan = full_index(ByteView(now), e);
          ASSERT_EQ(starts_of(spliced), starts_of(rescan)) << encoding_id(e) << " window " << s << ".." << t;
          ASSERT_EQ(spliced.end, rescan.end);
          ++checked;
        }
      }
    }
  }
  // This is 7 encodings times 2 final-LF choices times 12 rounds times 4 windows, so it also
  // checks that kAllEncodings has 7 entries and that no window was skipped.
  EXPECT_EQ(checked, 7 * 2 * 12 * 4);
}

// An index as the background indexer leaves it: many runs, so that windows begin and end at
// run borders and inside runs. Every window of up to three lines is spliced and checked against
// a rescan, and the runs outside the window are shared with the old index, not copied.
TEST(SpliceLineIndex, RunsOfAChunkedIndexAreSharedAndMoved) {
  std::string file;
  // Line i repeats one letter i % 7 times, so every seventh line is empty and line lengths vary.
  for (int i = 0; i < 40; ++i) file += std::string(static_cast<std::size_t>(i % 7), 'a' + i % 26) + "\n";
  const std::vector<std::uint64_t> all = starts_of(full_index(ByteView(file), TextEncoding::Utf8));
  LineIndex old;
  // Run sizes cycle 1,2,3,4,1,2...: n goes 1, then 1%4+1=2, 3, 4, then 4%4+1=1.
  for (std::size_t i = 0, n = 1; i < all.size(); i += n, n = n % 4 + 1)
    append_chunk(
        old, std::vector<std::uint64_t>(all.begin() + static_cast<long>(i), all.begin() + static_cast<long>(std::min(all.size(), i + n))));
  // The end offset is set before finish_line_index, which runs once all runs are appended.
  old.end = file.size();
  finish_line_index(old);
  // More than ten runs guarantee that many windows begin or end on a run border.
  ASSERT_GT(old.chunks.size(), 10u);
  const std::uint64_t total = old.total_lines;
  // a runs up to total, so empty windows at the very end are also spliced.
  for (std::uint64_t a = 0; a <= total; ++a) {
    for (std::uint64_t b = a; b <= std::min(total, a + 3); ++b) {
      const std::uint64_t s = line_start_offset(old, a).value_or(old.end);
      const std::uint64_t t = line_start_offset(old, b).value_or(old.end);
      // The regions delete the window, put in one line, or put in three lines, each ending in a
      // break.
      for (const std::string region : {std::string(), std::string("new\n"), std::string("one\ntwo longer\nthree\n")}) {
        const std::string now = file.substr(0, s) + region + file.substr(t);
        // The file always ends with "\n", so true is passed for the old ending.
        auto spliced = splice_line_index(old, s, t, ByteView(region), TextEncoding::Utf8, true);
        ASSERT_EQ(starts_of(spliced), starts_of(full_index(ByteView(now), TextEncoding::Utf8)))
            << "window " << a << ".." << b << " +" << region.size();
        ASSERT_EQ(spliced.end, now.size());
        // Runs are told apart by their storage pointer. A run of the new index whose storage is
        // not in the old set counts as copied.
        std::set<const void*> shared;
        for (const auto& c : old.chunks) shared.insert(c.storage());
        std::size_t copied = 0;
        for (const auto& c : spliced.chunks) copied += shared.count(c.storage()) ? 0 : c.size();
        // At most the region's lines plus two border entries may be copied. For "one\ntwo
        // longer\nthree\n" that is 1 + 3 + 1 = 5 starts.
        EXPECT_LE(copied, 1 + std::count(region.begin(), region.end(), '\n') + 1) << "window " << a << ".." << b;
      }
    }
  }
}

// Runs of several packed blocks: random windows (starting and ending inside blocks, at run
// borders, over long lines) spliced equal a rescan, and every run the window does not touch is
// shared whole.
TEST(SpliceLineIndex, RandomWindowsOverRunsOfBlocksEqualARescan) {
  std::mt19937_64 rng(42);
  // Four times in five a line is under 50 characters. Otherwise it is 100 to 20,099 characters,
  // all one letter.
  auto line = [&] { return std::string(rng() % 5 ? rng() % 50 : 100 + rng() % 20'000, static_cast<char>('a' + rng() % 26)); };
  std::string file;
  for (int i = 0; i < 3000; ++i) file += line() + "\n";
  const std::vector<std::uint64_t> all = starts_of(full_index(ByteView(file), TextEncoding::Utf8));
  LineIndex old;
  for (std::size_t i = 0, n = 0; i < all.size(); i += n) {
    // Runs hold 200 to 699 line starts each, so a window of up to 299 lines touches one or two
    // runs.
    n = 200 + rng() % 500;
    append_chunk(
        old, std::vector<std::uint64_t>(all.begin() + static_cast<long>(i), all.begin() + static_cast<long>(std::min(all.size(), i + n))));
  }
  old.end = file.size();
  finish_line_index(old);
  // Each window rescans the whole file of several megabytes, every byte of it checked in a
  // sanitizer build: that build splices fewer windows, which still fall across runs and lines
  // of every length.
  const int windows = test_support::full_or_sanitized(200, 50);
  for (int k = 0; k < windows; ++k) {
    // a can equal total_lines, giving an empty window at the end. b stays within 299 lines after
    // a.
    const std::uint64_t a = rng() % (old.total_lines + 1);
    const std::uint64_t b = std::min(old.total_lines, a + rng() % 300);
    const std::uint64_t s = line_start_offset(old, a).value_or(old.end);
    const std::uint64_t t = line_start_offset(old, b).value_or(old.end);
    std::string region;
    // Up to four lines are put in, each ending in a break, matching the true passed for the old
    // ending.
    for (int n = rng() % 5; n > 0; --n) region += line() + "\n";
    const std::string now = file.substr(0, s) + region + file.substr(t);
    auto spliced = splice_line_index(old, s, t, ByteView(region), TextEncoding::Utf8, true);
    ASSERT_EQ(starts_of(spliced), starts_of(full_index(ByteView(now), TextEncoding::Utf8))) << "window " << a << ".." << b;
    std::set<const void*> kept;
    for (const auto& c : spliced.chunks) kept.insert(c.storage());
    // last is one past the run's final line. A run that ends before a, or begins after b + 1, does
    // not touch or border the window and must be kept by storage.
    for (std::size_t c = 0; c < old.chunks.size(); ++c) {
      const std::uint64_t first = old.chunk_first_lines[c], last = first + old.chunks[c].size();
      if (last < a || first > b + 1) {
        EXPECT_TRUE(kept.count(old.chunks[c].storage())) << "run " << c << ", window " << a << ".." << b;
      }
    }
  }
}

}  // namespace
