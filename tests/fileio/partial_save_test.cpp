// Windowed saves: building the region line by line, the line-break test, carrying the line
// index over (checked against a full rescan), and the save of a window of an open document.
#include "fileio/partial_save.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include "core/detail/atomic_file_faults.h"
#include "fileio/file_stamp.h"
#include "save_fixtures.h"
#include "temp_dir.h"

using namespace quorlix;
using namespace quorlix::fileio;
using namespace quorlix::fileio::testing;
using quorlix::AtomicFileStep;

namespace {

using Lines = std::vector<std::string>;

Bytes enc(std::string_view text, TextEncoding e) { return *encode_text(text, e); }
std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

std::expected<WindowSplice, PartialSaveError> splice(std::string_view window, std::string_view content, const Lines& expected,
                                                     LineEnding ending = LineEnding::LF, TextEncoding e = TextEncoding::Utf8) {
  return splice_window(ByteView(window), e, content, expected, ending);
}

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
  for (const auto& c : cases) {
    auto r = splice(c.window, c.content, c.expected, c.ending);
    ASSERT_TRUE(r) << c.name << ": " << r.error().text();
    EXPECT_EQ(str(r->region), c.region) << c.name;
    EXPECT_EQ(r->unchanged, c.unchanged) << c.name;
  }
}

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
  for (const auto& c : cases) {
    auto r = splice(c.window, c.content, c.expected, LineEnding::LF, c.encoding);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().text(), c.text) << c.name;
  }
}

TEST(SpliceWindow, UndecodableLineKeptOutsideTheEditIsFine) {
  auto r = splice("bad\xFF\nok\nbad\xFE\n", "bad\xEF\xBF\xBD\nOK\nbad\xEF\xBF\xBD", {"bad\xEF\xBF\xBD", "ok", "bad\xEF\xBF\xBD"});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(str(r->region), "bad\xFF\nOK\nbad\xFE\n");
}

TEST(FollowsLineBreak, Table) {
  const Bytes le = enc("\xEF\xBB\xBF", TextEncoding::Utf8);  // placeholder to keep the table readable
  (void)le;
  const std::string utf8 = "a\nb";
  const std::string utf16le(
      "\xFF\xFE"
      "a\0\n\0b\0",
      8);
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
  for (const auto& c : cases) EXPECT_EQ(follows_line_break(ByteView(c.bytes), c.pos, c.e), c.want) << c.pos << " in " << c.bytes.size();
}

std::vector<std::uint64_t> starts_of(const LineIndex& index) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t i = 0; i < index.total_lines; ++i) out.push_back(*line_start_offset(index, i));
  return out;
}

LineIndex full_index(ByteView bytes, TextEncoding e) { return index_first_lines(bytes, bytes.size, UINT64_MAX, e).index; }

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
    auto spliced = splice_line_index(full_index(old, TextEncoding::Utf8), c.start, c.end, ByteView(c.region), TextEncoding::Utf8,
                                     follows_line_break(old, old.size, TextEncoding::Utf8));
    EXPECT_EQ(starts_of(spliced), c.starts) << c.old_file;
    const std::string now = c.old_file.substr(0, c.start) + c.region + c.old_file.substr(c.end);
    EXPECT_EQ(spliced.end, now.size());
  }
}

// After windowed edits at the start, middle and end, across encodings, with and without a BOM
// and a final LF, the spliced index equals a full rescan of the new file.
TEST(SpliceLineIndex, EqualsAFullRescan) {
  std::mt19937 rng(20261214);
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
        for (std::size_t i = 0; i < lines.size(); ++i) text += lines[i] + (i + 1 < lines.size() || final_lf ? "\n" : "");
        Bytes file(bom_bytes(e).begin(), bom_bytes(e).end());
        const Bytes body = enc(text, e);
        file.insert(file.end(), body.begin(), body.end());
        const LineIndex old = full_index(ByteView(file), e);
        // A window of whole lines: at the start, in the middle, at the end, or just past it.
        const std::uint64_t total = old.total_lines;
        const std::uint64_t where[][2] = {
            {0, std::min<std::uint64_t>(2, total)}, {total / 2, total / 2 + 1}, {total - 1, total}, {total, total}};
        for (const auto& w : where) {
          const std::uint64_t s = line_start_offset(old, w[0]).value_or(old.end);
          const std::uint64_t t = line_start_offset(old, w[1]).value_or(old.end);
          // New window text: random lines, ending with a break when the window did (and the file goes on).
          std::string region_text;
          for (int n = rng() % 4; n > 0; --n) region_text += random_line() + "\n";
          if (rng() % 2) region_text += random_line();
          if (t < file.size() && (region_text.empty() || region_text.back() != '\n')) region_text += "\n";
          const Bytes region = enc(region_text, e);
          Bytes now(file.begin(), file.begin() + static_cast<long>(s));
          now.insert(now.end(), region.begin(), region.end());
          now.insert(now.end(), file.begin() + static_cast<long>(t), file.end());
          auto spliced = splice_line_index(old, s, t, ByteView(region), e, follows_line_break(ByteView(file), file.size(), e));
          const LineIndex rescan = full_index(ByteView(now), e);
          ASSERT_EQ(starts_of(spliced), starts_of(rescan)) << encoding_id(e) << " window " << s << ".." << t;
          ASSERT_EQ(spliced.end, rescan.end);
          ++checked;
        }
      }
    }
  }
  EXPECT_EQ(checked, 7 * 2 * 12 * 4);
}

// An index as the background indexer leaves it: many runs, so that windows begin and end at
// run borders and inside runs. Every window of up to three lines is spliced and checked against
// a rescan, and the runs outside the window are shared with the old index, not copied.
TEST(SpliceLineIndex, RunsOfAChunkedIndexAreSharedAndMoved) {
  std::string file;
  for (int i = 0; i < 40; ++i) file += std::string(static_cast<std::size_t>(i % 7), 'a' + i % 26) + "\n";
  const std::vector<std::uint64_t> all = starts_of(full_index(ByteView(file), TextEncoding::Utf8));
  LineIndex old;
  for (std::size_t i = 0, n = 1; i < all.size(); i += n, n = n % 4 + 1)
    append_chunk(
        old, std::vector<std::uint64_t>(all.begin() + static_cast<long>(i), all.begin() + static_cast<long>(std::min(all.size(), i + n))));
  old.end = file.size();
  finish_line_index(old);
  ASSERT_GT(old.chunks.size(), 10u);
  const std::uint64_t total = old.total_lines;
  for (std::uint64_t a = 0; a <= total; ++a) {
    for (std::uint64_t b = a; b <= std::min(total, a + 3); ++b) {
      const std::uint64_t s = line_start_offset(old, a).value_or(old.end);
      const std::uint64_t t = line_start_offset(old, b).value_or(old.end);
      for (const std::string region : {std::string(), std::string("new\n"), std::string("one\ntwo longer\nthree\n")}) {
        const std::string now = file.substr(0, s) + region + file.substr(t);
        auto spliced = splice_line_index(old, s, t, ByteView(region), TextEncoding::Utf8, true);
        ASSERT_EQ(starts_of(spliced), starts_of(full_index(ByteView(now), TextEncoding::Utf8)))
            << "window " << a << ".." << b << " +" << region.size();
        ASSERT_EQ(spliced.end, now.size());
        std::set<const void*> shared;
        for (const auto& c : old.chunks) shared.insert(c.storage());
        std::size_t copied = 0;
        for (const auto& c : spliced.chunks) copied += shared.count(c.storage()) ? 0 : c.size();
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
  auto line = [&] { return std::string(rng() % 5 ? rng() % 50 : 100 + rng() % 20'000, static_cast<char>('a' + rng() % 26)); };
  std::string file;
  for (int i = 0; i < 3000; ++i) file += line() + "\n";
  const std::vector<std::uint64_t> all = starts_of(full_index(ByteView(file), TextEncoding::Utf8));
  LineIndex old;
  for (std::size_t i = 0, n = 0; i < all.size(); i += n) {
    n = 200 + rng() % 500;
    append_chunk(
        old, std::vector<std::uint64_t>(all.begin() + static_cast<long>(i), all.begin() + static_cast<long>(std::min(all.size(), i + n))));
  }
  old.end = file.size();
  finish_line_index(old);
  for (int k = 0; k < 200; ++k) {
    const std::uint64_t a = rng() % (old.total_lines + 1);
    const std::uint64_t b = std::min(old.total_lines, a + rng() % 300);
    const std::uint64_t s = line_start_offset(old, a).value_or(old.end);
    const std::uint64_t t = line_start_offset(old, b).value_or(old.end);
    std::string region;
    for (int n = rng() % 5; n > 0; --n) region += line() + "\n";
    const std::string now = file.substr(0, s) + region + file.substr(t);
    auto spliced = splice_line_index(old, s, t, ByteView(region), TextEncoding::Utf8, true);
    ASSERT_EQ(starts_of(spliced), starts_of(full_index(ByteView(now), TextEncoding::Utf8))) << "window " << a << ".." << b;
    std::set<const void*> kept;
    for (const auto& c : spliced.chunks) kept.insert(c.storage());
    for (std::size_t c = 0; c < old.chunks.size(); ++c) {
      const std::uint64_t first = old.chunk_first_lines[c], last = first + old.chunks[c].size();
      if (last < a || first > b + 1) {
        EXPECT_TRUE(kept.count(old.chunks[c].storage())) << "run " << c << ", window " << a << ".." << b;
      }
    }
  }
}

// ---- The save of an open document's window.

struct Harness {
  RecordingIndexer recorder;
  Documents documents;
  SaveContext context{documents, recorder.reindex(), MapReleaseWait{std::chrono::milliseconds(300), std::chrono::milliseconds(2)}};

  std::expected<SaveOutcome, std::string> save(const std::string& path, std::string content, SaveWindow window,
                                               std::optional<SaveFormat> format = std::nullopt,
                                               std::optional<DocumentBaseline> baseline = std::nullopt, SaveOptions options = {}) {
    auto r = save_window(context, SaveRequest{path, std::move(content), std::move(window), format, options, std::move(baseline)});
    recorder.settle();
    return r;
  }
};

std::string current_stamp(const std::string& path) { return stamp_text(*stamp_of_path(path)); }

TEST(WindowSave, NothingEditedWritesNothing) {
  TempDir dir;
  Harness h;
  auto path = dir.write("big.txt", "a\nb\nc\n");
  auto doc = open_document(h.documents, path, TextEncoding::Utf8);
  doc.reset();
  const auto before = mtime_of(path);
  const auto stamp = current_stamp(path);
  auto r = h.save(path, "b\nc", {1, 3, {"b", "c"}, std::nullopt});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->size_bytes, 6u);
  EXPECT_EQ(r->baseline_stamp, stamp);
  ASSERT_TRUE(r->window);
  EXPECT_EQ(r->window->region_lines, (Lines{"b", "c"}));
  EXPECT_EQ(r->window->line_count, 3u);
  EXPECT_TRUE(r->window->index_complete);
  EXPECT_EQ(mtime_of(path).tv_nsec, before.tv_nsec);
  EXPECT_EQ(current_stamp(path), stamp);
}

TEST(WindowSave, OneLineOfA20MiBCrlfFile) {
  TempDir dir;
  Harness h;
  std::string content;
  int lines = 0;
  while (content.size() < 20 * 1'048'576) content += "row " + std::to_string(lines++) + " of the big table\r\n";
  auto path = dir.write("big.csv", content);
  auto doc = open_document(h.documents, path, TextEncoding::Utf8, true);
  ::chmod(path.c_str(), 0640);
  doc.reset();
  const int target = lines / 2;
  const std::string old_line = "row " + std::to_string(target) + " of the big table";
  auto r = h.save(path, "EDITED", {static_cast<std::uint64_t>(target), static_cast<std::uint64_t>(target) + 1, {old_line}, std::nullopt},
                  SaveFormat{TextEncoding::Utf8, LineEnding::LF}, DocumentBaseline{current_stamp(path), false});
  ASSERT_TRUE(r) << r.error();
  const auto at = content.find(old_line + "\r\n");
  std::string want = content;
  want.replace(at, old_line.size(), "EDITED");
  const std::string now = read_file(path);
  EXPECT_EQ(now.size(), want.size());
  EXPECT_TRUE(now == want) << "only the edited line's bytes change";
  EXPECT_EQ(mode_of(path), 0640u);
  ASSERT_TRUE(r->window);
  EXPECT_EQ(r->window->region_lines, (Lines{"EDITED"}));
  EXPECT_EQ(r->window->line_count, static_cast<std::uint64_t>(lines));
  EXPECT_TRUE(r->window->index_complete);
  EXPECT_EQ(r->baseline_stamp, current_stamp(path));
  EXPECT_EQ(r->size_bytes, want.size());
  EXPECT_EQ(r->line_ending, LineEnding::LF);
  EXPECT_EQ(h.recorder.completions(), 0u) << "the index was spliced, not rebuilt";
  auto again = registered(h.documents, path);
  ASSERT_TRUE(again);
  EXPECT_EQ(*line_start_offset(again->state->lock().value()->index, static_cast<std::uint64_t>(target) + 1), at + 6 + 2);
}

TEST(WindowSave, WindowedCasesAtTheEdgesOfTheFile) {
  struct Case {
    const char* name;
    std::string file;
    SaveWindow window;
    std::string content, want;
    std::uint64_t line_count;
  } cases[] = {
      {"last line, no final LF", "a\nb", {1, 2, {"b"}, {}}, "B", "a\nB", 2},
      {"last line gains a line", "a\nb", {1, 2, {"b"}, {}}, "b\nz", "a\nb\nz", 3},
      {"empty last line added", "x\ny", {0, 2, {"x", "y"}, {}}, "x\ny\n", "x\ny\n\n", 3},
      {"final LF kept", "a\nb\n", {1, 2, {"b"}, {}}, "B", "a\nB\n", 2},
      {"appending at the end", "a\nb\n", {1, 2, {"b"}, {}}, "b\nc", "a\nb\nc\n", 3},
      {"first line", "a\nb\n", {0, 1, {"a"}, {}}, "A1\nA2", "A1\nA2\nb\n", 3},
      {"whole file emptied to one line", "a\nb\n", {0, 2, {"a", "b"}, {}}, "", "\n", 1},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Harness h;
    auto path = dir.write("f.txt", c.file);
    open_document(h.documents, path, TextEncoding::Utf8);
    auto r = h.save(path, c.content, c.window);
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(read_file(path), c.want) << c.name;
    ASSERT_TRUE(r->window);
    EXPECT_EQ(r->window->line_count, c.line_count) << c.name;
  }
}

TEST(WindowSave, Utf16WithBomEditedInPlace) {
  TempDir dir;
  Harness h;
  const Bytes file = [] {
    Bytes b{0xFF, 0xFE};
    auto body = *encode_text("one\r\ntwo\r\nthree\r\n", TextEncoding::Utf16Le);
    b.insert(b.end(), body.begin(), body.end());
    return b;
  }();
  auto path = dir.write("u16.txt", str(file));
  open_document(h.documents, path, TextEncoding::Utf16Le);
  auto r = h.save(path, "TWO", {1, 2, {"two"}, {}});
  ASSERT_TRUE(r) << r.error();
  Bytes want{0xFF, 0xFE};
  auto body = *encode_text("one\r\nTWO\r\nthree\r\n", TextEncoding::Utf16Le);
  want.insert(want.end(), body.begin(), body.end());
  EXPECT_EQ(read_file(path), str(want));
  EXPECT_EQ(r->encoding, TextEncoding::Utf16Le);
}

TEST(WindowSave, Refusals) {
  TempDir dir;
  Harness h;
  auto path = dir.write("f.txt", "a\nb\nc\n");
  open_document(h.documents, path, TextEncoding::Utf8);
  const std::string changed = "Cannot save: " + path +
                              " was changed on disk (by another program, or saved from another Quorlix window) since it was opened. Your "
                              "edits are still in the editor; copy them somewhere safe, then reopen the file.";
  struct Case {
    const char* name;
    std::string path;
    SaveWindow window;
    std::optional<SaveFormat> format;
    std::optional<DocumentBaseline> baseline;
    std::string text;
  } cases[] = {
      {"not open",
       dir.file("other.txt"),
       {0, 1, {"a"}, {}},
       {},
       {},
       "Cannot save: " + dir.file("other.txt") + " is no longer open. Reopen it and redo the edit."},
      {"another encoding",
       path,
       {0, 1, {"a"}, {}},
       SaveFormat{TextEncoding::Utf16Le, LineEnding::LF},
       {},
       "Cannot save: this large file is UTF-8 and can't be converted to UTF-16 LE in place."},
      {"stale baseline", path, {0, 1, {"a"}, {}}, {}, DocumentBaseline{"1:1.000000000:1", false}, changed},
      {"editor out of step",
       path,
       {0, 2, {"a"}, {}},
       {},
       {},
       changed + " (the file on disk no longer matches what was loaded into the editor (1 lines expected, 2 found))."},
      {"past the end", path, {5, 6, {}, {}}, {}, {}, "Cannot save: no lines of the file are loaded at this position."},
  };
  for (const auto& c : cases) {
    auto r = h.save(c.path, "new", c.window, c.format, c.baseline);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.text) << c.name;
    EXPECT_EQ(read_file(path), "a\nb\nc\n");
    EXPECT_EQ(listing(dir.path()), std::set<std::string>{"f.txt"});
  }
  // Changed on disk after it was opened: no option overrides it.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  dir.write("f.txt", "a\nb\nc\nd\n");
  auto r = h.save(path, "A", {0, 1, {"a"}, {}}, std::nullopt, std::nullopt, SaveOptions{true, true, true});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), changed);
  EXPECT_EQ(read_file(path), "a\nb\nc\nd\n");
}

TEST(WindowSave, SaveAsAnotherFileKeepsTheSource) {
  TempDir dir;
  Harness h;
  auto source = dir.write("src.txt", "a\nb\nc\n");
  ::chmod(source.c_str(), 0604);
  auto source_doc = open_document(h.documents, source, TextEncoding::Utf8);
  auto copy = dir.file("copy.txt");
  auto r = h.save(copy, "B", {1, 2, {"b"}, source});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_file(copy), "a\nB\nc\n");
  EXPECT_EQ(read_file(source), "a\nb\nc\n");
  EXPECT_EQ(mode_of(copy), 0604u) << "a new file takes the source's permissions";
  EXPECT_EQ(registered(h.documents, source).get(), source_doc.get());
  auto copy_doc = registered(h.documents, copy);
  ASSERT_TRUE(copy_doc);
  EXPECT_EQ(copy_doc->file->size(), 6u);
}

// A window of a file with another hard link is written in place: the same inode, the other name
// sees the edit, the index is carried over, and the baseline is the file's own.
TEST(WindowSave, HardLinkedFileIsWrittenInPlace) {
  TempDir dir;
  Harness h;
  auto path = dir.write("f.txt", numbered_lines(3000));
  auto other = dir.file("other.txt");
  ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
  const auto inode = stamp_of_path(path)->inode;
  open_document(h.documents, path, TextEncoding::Utf8, true);
  open_document(h.documents, other, TextEncoding::Utf8, true);
  auto r = h.save(path, "EDITED", {1500, 1501, {"line 1500"}, {}});
  ASSERT_TRUE(r) << r.error();
  std::string want = numbered_lines(3000);
  want.replace(want.find("line 1500\n"), 9, "EDITED");
  EXPECT_EQ(read_file(other), want);
  EXPECT_EQ(stamp_of_path(path)->inode, inode);
  EXPECT_EQ(r->baseline_stamp, current_stamp(path));
  EXPECT_EQ(r->window->line_count, 3000u);
  EXPECT_EQ(h.recorder.completions(), 0u) << "the index was spliced, not rebuilt";
  auto via_path = registered(h.documents, path);
  auto via_other = registered(h.documents, other);
  ASSERT_TRUE(via_path && via_other);
  EXPECT_EQ(via_path.get(), via_other.get());
  EXPECT_EQ(via_path->file->size(), want.size());
  EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"f.txt", "other.txt"}));
}

TEST(WindowSave, IncompleteIndexGetsFirstLinesAndOneIndexer) {
  TempDir dir;
  Harness h;
  auto path = dir.write("f.txt", numbered_lines(5000));
  open_document(h.documents, path, TextEncoding::Utf8);
  auto r = h.save(path, "first", {0, 1, {"line 0"}, {}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->window->index_complete);
  EXPECT_FALSE(r->window->line_count);
  EXPECT_EQ(h.recorder.completions(), 1u);
  EXPECT_EQ(h.recorder.reports().back().key, path);
  EXPECT_EQ(h.recorder.reports().back().lines, 5000u);
}

TEST(WindowSave, ReaderPastTheLimitLeavesEverythingAsItWas) {
  TempDir dir;
  Harness h;
  auto path = dir.write("f.txt", "a\nb\n");
  auto doc = open_document(h.documents, path, TextEncoding::Utf8);
  OpenDocument reader = *doc;
  doc.reset();
  auto r = h.save(path, "B", {1, 2, {"b"}, {}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Cannot save right now: the file is still being read. Please try again.");
  EXPECT_EQ(read_file(path), "a\nb\n");
  EXPECT_EQ(listing(dir.path()), std::set<std::string>{"f.txt"});
  auto now = registered(h.documents, path);
  ASSERT_TRUE(now);
  EXPECT_EQ(now->file.get(), reader.file.get());
}

TEST(WindowSave, ChangeBetweenTemporaryFileAndRename) {
  TempDir dir;
  Harness h;
  auto path = dir.write("f.txt", "a\nb\n");
  open_document(h.documents, path, TextEncoding::Utf8);
  // Another program rewrites the file while the temporary file is being flushed.
  FaultScope scope([&](AtomicFileStep step, const std::string&) {
    if (step == AtomicFileStep::Sync) dir.write("f.txt", "theirs\n");
    return 0;
  });
  auto r = h.save(path, "B", {1, 2, {"b"}, {}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), window_changed_text(path));
  EXPECT_EQ(read_file(path), "theirs\n");
  EXPECT_EQ(listing(dir.path()), std::set<std::string>{"f.txt"});
  auto now = registered(h.documents, path);
  ASSERT_TRUE(now);
  EXPECT_EQ(now->file->size(), 7u) << "rebuilt from the file on disk";
}

// Another program truncates the file while the bytes around the window are copied: whichever way
// the copy meets the missing bytes (the kernel's copy coming up short, a write straight from the
// map, a guarded copy through the buffer), the answer is the one any other change gets.
TEST(WindowSave, TruncatedDuringTheCopy) {
  const std::string content = numbered_lines(200'000);  // about 2.3 MiB
  const std::uint64_t lines = 200'000;
  struct Case {
    const char* name;
    std::uint64_t line;    // the edited line
    bool to_window_start;  // truncated to where the window starts, else to nothing
  } cases[] = {
      {"short kernel copy of the bytes after the window", 1, false},
      {"short kernel copy of the bytes before it", lines - 5'000, false},
      {"buffered copy of the bytes after it", lines - 5'000, true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Harness h;
    auto path = dir.write("big.txt", content);
    open_document(h.documents, path, TextEncoding::Utf8, true);
    const std::string old_line = "line " + std::to_string(c.line);
    const auto start = content.find(old_line + "\n");
    const off_t cut = c.to_window_start ? static_cast<off_t>(start) : 0;
    bool truncated = false;
    FaultScope scope([&](AtomicFileStep step, const std::string&) {
      if (step == AtomicFileStep::Write && !truncated) truncated = ::truncate(path.c_str(), cut) == 0;
      return 0;
    });
    auto r = h.save(path, "EDITED", {c.line, c.line + 1, {old_line}, {}});
    ASSERT_TRUE(truncated) << c.name;
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), window_changed_text(path)) << c.name;
    EXPECT_EQ(listing(dir.path()), std::set<std::string>{"big.txt"}) << c.name;
    EXPECT_EQ(read_file(path), content.substr(0, static_cast<std::size_t>(cut))) << c.name;
  }
}

TEST(WindowSave, FaultAtEachStepKeepsTheOldFile) {
  for (auto step :
       {AtomicFileStep::Create, AtomicFileStep::Write, AtomicFileStep::Sync, AtomicFileStep::Permissions, AtomicFileStep::Rename}) {
    TempDir dir;
    Harness h;
    auto path = dir.write("f.txt", "a\nb\n");
    open_document(h.documents, path, TextEncoding::Utf8);
    const auto stamp = current_stamp(path);
    FaultScope scope([&](AtomicFileStep s, const std::string&) { return s == step ? ENOSPC : 0; });
    auto r = h.save(path, "B", {1, 2, {"b"}, {}});
    ASSERT_FALSE(r);
    EXPECT_EQ(read_file(path), "a\nb\n");
    EXPECT_EQ(current_stamp(path), stamp);
    EXPECT_EQ(listing(dir.path()), std::set<std::string>{"f.txt"});
    EXPECT_TRUE(registered(h.documents, path));
  }
}

}  // namespace
