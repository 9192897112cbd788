// The first-lines scan, the final-LF rule, chunked lookups and the compact chunk form.
#include "fileio/line_index.h"

#include <gtest/gtest.h>

#include <random>

#include "fileio/mapped_file.h"
#include "temp_dir.h"

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

using namespace quorlix;
using namespace quorlix::fileio;
using E = TextEncoding;
using quorlix::fileio::testing::TempDir;

namespace {

std::vector<std::uint64_t> starts(const LineIndex& index) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t i = 0; i < index.total_lines; ++i) out.push_back(*line_start_offset(index, i));
  return out;
}

FirstLines first(const std::string& bytes, std::uint64_t n, E e) {
  return index_first_lines(ByteView(std::string_view(bytes)), bytes.size(), n, e);
}

TEST(IndexFirstLines, Table) {
  using V = std::vector<std::uint64_t>;
  struct Case {
    const char* name;
    std::string bytes;
    E e;
    std::uint64_t n;
    V starts;
    std::uint64_t end;
    bool complete;
  };
  const Case cases[] = {
      {"empty file: one empty line", "", E::Utf8, 2000, {0}, 0, true},
      {"BOM alone: one empty line", "\xEF\xBB\xBF", E::Utf8Bom, 2000, {3}, 3, true},
      {"a single LF is one line", "\n", E::Utf8, 2000, {0}, 1, true},
      {"no final LF", "a\nb", E::Utf8, 2000, {0, 2}, 3, true},
      {"final LF adds no line", "a\nb\n", E::Utf8, 2000, {0, 2}, 4, true},
      {"lone CR breaks nothing", "a\rb\r", E::Utf8, 2000, {0}, 4, true},
      {"stops after n breaks", "a\nb\nc\n", E::Utf8, 2, {0, 2, 4}, 4, false},
      {"n breaks with nothing after is still incomplete", "a\nb\n", E::Utf8, 2, {0, 2, 4}, 4, false},
      {"UTF-16 LE with BOM",
       std::string("\xFF\xFE"
                   "a\0\n\0b\0",
                   8),
       E::Utf16Le,
       2000,
       {2, 6},
       8,
       true},
      {"UTF-16 BE no BOM", std::string("\0a\0\n\0b\0\n", 8), E::Utf16BeNoBom, 2000, {0, 4}, 8, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = first(c.bytes, c.n, c.e);
    EXPECT_EQ(starts(r.index), c.starts);
    EXPECT_EQ(r.index.end, c.end);
    EXPECT_EQ(r.complete, c.complete);
  }
}

TEST(IndexFirstLines, TwoThousandLineFeedsAreTheBoundary) {
  auto complete = first(std::string(1999, '\n'), 2000, E::Utf8);
  EXPECT_TRUE(complete.complete);
  EXPECT_EQ(complete.index.total_lines, 1999u);
  auto partial = first(std::string(2000, '\n'), 2000, E::Utf8);
  EXPECT_FALSE(partial.complete);
  EXPECT_EQ(partial.index.total_lines, 2001u);
  EXPECT_EQ(partial.index.end, 2000u);
}

// Over a mapped file the head is read in growing pieces (and long heads scanned in the map):
// whatever the line lengths, the result equals the scan of the whole text. The cases run forwards
// then backwards, so that each head is also read after a longer or a shorter one on this thread.
TEST(IndexFirstLines, MappedFileEqualsTheScanOfItsText) {
  TempDir dir;
  struct Case {
    const char* name;
    std::size_t line_bytes, lines;
    E encoding;
    std::uint64_t n;
  };
  std::vector<Case> cases = {Case{"short", 40, 3000, E::Utf8, 2000},
                             Case{"past the first read", 100, 3000, E::Utf8, 2000},
                             Case{"past the read limit", 5000, 2100, E::Utf8, 2000},
                             Case{"whole file", 300, 1500, E::Utf8, 2000},
                             Case{"utf16 past the first read", 120, 2500, E::Utf16LeNoBom, 2000},
                             Case{"asked for more lines", 60, 9000, E::Utf8, 8000}};
  const std::size_t forwards = cases.size();
  cases.insert(cases.end(), cases.rbegin(), cases.rend());
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(std::string(c.name) + (k < forwards ? "" : ", backwards"));
    std::string text;
    for (std::size_t i = 0; i < c.lines; ++i) text += std::string(c.line_bytes - 1 - i % 3, 'a' + i % 26) + "\n";
    if (c.encoding == E::Utf16LeNoBom) {
      std::string wide;
      for (char ch : text) wide += std::string{ch, '\0'};
      text = wide;
    }
    auto file = map_file(dir.write("f.txt", text));
    ASSERT_TRUE(file);
    auto mapped = index_first_lines(**file, c.n, c.encoding);
    ASSERT_TRUE(mapped);
    auto reference = first(text, c.n, c.encoding);
    EXPECT_EQ(starts(mapped->index), starts(reference.index));
    EXPECT_EQ(mapped->index.end, reference.index.end);
    EXPECT_EQ(mapped->complete, reference.complete);
  }
}

// Opening reads at most the head, whatever the length: a huge file without a line feed ends its
// first lines where the head ends, incomplete; files that fit, or hold n breaks within the head,
// come out as the whole scan does. Sparse fixtures: only the written bytes take disk.
TEST(IndexHeadLines, ReadsNoFurtherThanTheHead) {
  TempDir dir;
  using V = std::vector<std::uint64_t>;
  constexpr std::uint64_t H = kFirstLinesHead;
  struct Piece {
    std::uint64_t at;
    std::string bytes;
  };
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
    std::uint64_t length;
    E e;
    std::uint64_t n;
    V starts;  // empty: as index_first_lines over the same file
    std::uint64_t end;
    bool complete;
  };
  const Case cases[] = {
      {"64 GiB without a line feed", {}, 64ull << 30, E::Utf8, 2000, {0}, H, false},
      {"a line feed ending the head counts", {{H - 1, "\n"}}, 2 * H, E::Utf8, 2000, {0, H}, H, false},
      {"a line feed just past the head waits", {{H, "\n"}}, 2 * H, E::Utf8, 2000, {0}, H, false},
      {"fewer than n breaks in the head", {{0, "a\nb\n"}}, 1ull << 30, E::Utf8, 2000, {0, 2, 4}, H, false},
      {"UTF-16 with BOM",
       {{0, std::string("\xFF\xFE"
                        "a\0\n\0",
                        6)}},
       1ull << 30,
       E::Utf16Le,
       2000,
       {2, 6},
       H,
       false},
      {"n breaks within the head", {{0, "a\nb\nc\n"}}, 1ull << 30, E::Utf8, 2, {}, 0, false},
      {"a file shorter than the head", {{0, "a\nb"}}, 3, E::Utf8, 2000, {}, 0, true},
      {"a file of exactly the head", {{0, "a\n"}}, H, E::Utf8, 2000, {}, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir.file("head.bin");
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      for (const auto& p : c.pieces) out.seekp(static_cast<std::streamoff>(p.at)) << p.bytes;
    }
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.length)), 0);
    auto file = map_file(path);
    ASSERT_TRUE(file) << file.error();
    auto head = index_head_lines(**file, c.n, c.e);
    ASSERT_TRUE(head) << head.error();
    if (c.starts.empty()) {
      auto whole = index_first_lines(**file, c.n, c.e);
      ASSERT_TRUE(whole);
      EXPECT_EQ(starts(head->index), starts(whole->index));
      EXPECT_EQ(head->index.end, whole->index.end);
      EXPECT_EQ(head->complete, whole->complete);
    } else {
      EXPECT_EQ(starts(head->index), c.starts);
      EXPECT_EQ(head->index.end, c.end);
    }
    EXPECT_EQ(head->complete, c.complete);
  }
}

TEST(LineIndex, ChunkedLookups) {
  LineIndex index;
  append_chunk(index, std::vector<std::uint64_t>{3, 10, 20});
  append_chunk(index, std::vector<std::uint64_t>{});  // dropped
  append_chunk(index, std::vector<std::uint64_t>{25, 40});
  index.end = 50;
  EXPECT_EQ(index.chunks.size(), 2u);
  EXPECT_EQ(index.chunk_first_lines, (std::vector<std::uint64_t>{0, 3}));
  EXPECT_EQ(starts(index), (std::vector<std::uint64_t>{3, 10, 20, 25, 40}));
  EXPECT_EQ(line_start_offset(index, 5), std::nullopt);
  struct Case {
    std::uint64_t offset;
    std::optional<std::uint64_t> line;
  };
  const Case cases[] = {{0, std::nullopt}, {2, std::nullopt}, {3, 0}, {9, 0}, {10, 1}, {24, 2}, {25, 3}, {39, 3}, {40, 4}, {1000, 4}};
  for (const auto& c : cases) EXPECT_EQ(line_at_offset(index, c.offset), c.line) << c.offset;
  EXPECT_EQ(line_at_offset(LineIndex{}, 0), std::nullopt);
}

TEST(LineIndex, FinishDropsTheStartAtTheEndAndAnEmptiedChunk) {
  LineIndex index;
  append_chunk(index, std::vector<std::uint64_t>{0, 4});
  append_chunk(index, std::vector<std::uint64_t>{8});
  index.end = 8;
  finish_line_index(index);
  EXPECT_EQ(index.total_lines, 2u);
  EXPECT_EQ(index.chunks.size(), 1u);
  EXPECT_EQ(index.chunk_first_lines.size(), 1u);
  finish_line_index(index);  // 4 < end: nothing more to drop
  EXPECT_EQ(index.total_lines, 2u);

  LineIndex one;
  append_chunk(one, std::vector<std::uint64_t>{0});
  one.end = 0;
  finish_line_index(one);  // fewer than two starts: an empty file keeps its empty line
  EXPECT_EQ(one.total_lines, 1u);
}

// Distances of every width read back and search alike; a far one costs a few bytes more, not a wider list.
TEST(LineChunk, NearAndFarDistancesReadBackAndSearch) {
  const std::uint64_t far = 5'000'000'000ull;
  LineChunk narrow(std::vector<std::uint64_t>{far, far + 7, far + 4'000'000'000ull});
  LineChunk wide(std::vector<std::uint64_t>{1, far});
  EXPECT_EQ(narrow[2], far + 4'000'000'000ull);
  EXPECT_LT(narrow.memory_bytes(), wide.memory_bytes() + 8);
  EXPECT_EQ(wide[1], far);
  EXPECT_EQ(narrow.count_at_or_before(far + 6), 1u);
  EXPECT_EQ(narrow.count_at_or_before(1), 0u);
  EXPECT_EQ(narrow.count_at_or_before(far * 3), 3u);
  EXPECT_EQ(wide.count_at_or_before(far - 1), 1u);

  // Both behave alike in an index.
  LineIndex index;
  append_chunk(index, std::move(narrow));
  append_chunk(index, LineChunk(far * 2, StartList<std::uint32_t>{0, 5}));
  EXPECT_EQ(line_at_offset(index, far * 2 + 4), 3u);
  EXPECT_EQ(line_start_offset(index, 4), far * 2 + 5);
}

// A slice shares its list and may move its starts either way; a move below the list's own base
// still reads back and searches right.
TEST(LineChunk, SlicesShareTheListAndMoveTheirStarts) {
  LineChunk chunk(1000, StartList<std::uint32_t>{0, 10, 20, 30, 40});
  struct Case {
    std::size_t from, to;
    std::int64_t shift;
    std::vector<std::uint64_t> starts;
  };
  for (const Case& c : {Case{0, 5, 0, {1000, 1010, 1020, 1030, 1040}}, Case{2, 4, 0, {1020, 1030}}, Case{3, 5, -1025, {5, 15}},
                        Case{1, 2, 7, {1017}}, Case{4, 9, 0, {1040}}}) {
    LineChunk s = chunk.slice(c.from, c.to, c.shift);
    EXPECT_EQ(s.storage(), chunk.storage());
    std::vector<std::uint64_t> got;
    for (std::size_t i = 0; i < s.size(); ++i) got.push_back(s[i]);
    EXPECT_EQ(got, c.starts);
    EXPECT_EQ(s.count_at_or_before(c.starts.front() - 1), 0u);
    EXPECT_EQ(s.count_at_or_before(c.starts.front()), 1u);
    EXPECT_EQ(s.count_at_or_before(c.starts.back() + 5), c.starts.size());
  }
  LineChunk moved = chunk.slice(3, 5, -1025);
  moved.pop_back();  // the list itself stays whole for every other holder
  EXPECT_EQ(moved.size(), 1u);
  EXPECT_EQ(chunk.back(), 1040u);

  // Two slices of one list in one index count its memory once.
  LineIndex index;
  append_chunk(index, chunk.slice(0, 2, 0));
  append_chunk(index, chunk.slice(2, 5, 0));
  EXPECT_LT(line_index_memory(index), 2 * chunk.memory_bytes());
  EXPECT_EQ(line_at_offset(index, 1025), 2u);
}

// Several blocks of starts with distances of every width (1 byte to past 4 GiB) against the plain
// list: every start, every count, and slices that begin and end inside blocks share the list.
TEST(LineChunk, BlocksEqualThePlainListAndSlicesShareThem) {
  std::mt19937_64 rng(7);
  const std::uint64_t widths[] = {1, 2, 127, 128, 16383, 16384, (1u << 21) + 1, (1ull << 32) + 5, 1ull << 40};
  std::vector<std::uint64_t> plain{12345};
  for (int i = 1; i < 1000; ++i) plain.push_back(plain.back() + (rng() % 3 ? 1 + rng() % 90 : widths[rng() % std::size(widths)]));
  LineChunk chunk{std::vector<std::uint64_t>(plain)};
  ASSERT_EQ(chunk.size(), plain.size());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    ASSERT_EQ(chunk[i], plain[i]) << i;
    ASSERT_EQ(chunk.count_at_or_before(plain[i]), i + 1);
    ASSERT_EQ(chunk.count_at_or_before(plain[i] - 1), i);
  }
  EXPECT_EQ(chunk.count_at_or_before(UINT64_MAX / 2), plain.size());
  for (const auto& [from, to] : {std::pair<std::size_t, std::size_t>{0, 128}, {127, 129}, {128, 256}, {200, 999}, {500, 1000}}) {
    LineChunk s = chunk.slice(from, to, -5);
    EXPECT_EQ(s.storage(), chunk.storage());
    ASSERT_EQ(s.size(), to - from);
    for (std::size_t i = 0; i < s.size(); ++i) {
      ASSERT_EQ(s[i], plain[from + i] - 5);
      ASSERT_EQ(s.count_at_or_before(plain[from + i] - 5), i + 1);
    }
    EXPECT_EQ(s.count_at_or_before(plain[from] - 6), 0u);
    EXPECT_EQ(s.count_at_or_before(UINT64_MAX / 2), to - from);
  }
  // Short lines cost about a byte each.
  std::vector<std::uint64_t> short_lines(100'000);
  for (std::size_t i = 0; i < short_lines.size(); ++i) short_lines[i] = i * 41;
  EXPECT_LT(LineChunk(std::move(short_lines)).memory_bytes(), 100'000u * 5 / 4);
}

// The run a new one is joined to comes in every form an index holds: a whole list, one whose last
// start a final LF dropped, a slice from inside a block, one moved below its list's base (carried
// over a save). The joined run reads back every start, and the index that held the old run still
// reads its own: the old list is never changed.
TEST(LineIndex, AJoinedRunReadsBackEveryStartAndLeavesTheOldRunAsItWas) {
  const std::uint64_t far = 5'000'000'000ull;
  std::vector<std::uint64_t> plain{100};
  for (int i = 1; i < 400; ++i) plain.push_back(plain.back() + (i % 37 == 0 ? far : 1 + i % 150));
  struct Case {
    const char* name;
    std::size_t list;      // the list holds plain[0, list)
    std::size_t from, to;  // the run holds its [from, to), moved by `shift`
    std::int64_t shift;
    bool popped;  // less its last start
  };
  const Case cases[] = {
      {"one start", 1, 0, 1, 0, false},
      {"a whole block", 128, 0, 128, 0, false},
      {"a block and one", 129, 0, 129, 0, false},
      {"the whole list", 400, 0, 400, 0, false},
      {"less a final start", 400, 0, 400, 0, true},
      {"less one in a block", 128, 0, 128, 0, true},
      {"a slice in a block", 400, 3, 130, 0, false},
      {"from a block's head", 400, 128, 300, 7, false},
      {"moved below its base", 400, 200, 399, -150, true},
  };
  for (const Case& c : cases) {
    for (std::size_t added : {std::size_t{0}, std::size_t{1}, std::size_t{127}, std::size_t{300}}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(added) + " added");
      const LineChunk list{std::vector<std::uint64_t>(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(c.list))};
      LineChunk last = list.slice(c.from, c.to, c.shift);
      if (c.popped) last.pop_back();
      std::vector<std::uint64_t> want;
      for (std::size_t i = c.from; i < c.to - c.popped; ++i) want.push_back(plain[i] + static_cast<std::uint64_t>(c.shift));
      std::vector<std::uint64_t> more;
      for (std::size_t i = 0; i < added; ++i) more.push_back((more.empty() ? want.back() : more.back()) + (i % 5 == 0 ? 70'000 : 2));
      LineIndex before;
      append_chunk(before, std::vector<std::uint64_t>{0});
      append_chunk(before, last);
      LineIndex index = before;
      append_joined(index, LineChunk(std::vector<std::uint64_t>(more)));
      want.insert(want.begin(), 0);
      const std::vector<std::uint64_t> old_starts = want;
      want.insert(want.end(), more.begin(), more.end());
      EXPECT_EQ(starts(index), want);
      EXPECT_EQ(index.chunks.size(), 2u);
      for (std::size_t i = 1; i < want.size(); ++i) {
        ASSERT_EQ(line_at_offset(index, want[i]), i);
        ASSERT_EQ(line_at_offset(index, want[i] - 1), i - 1);
      }
      EXPECT_EQ(starts(before), old_starts);
    }
  }
  // Runs that would hold more than kJoinedRunLines together stay apart.
  std::vector<std::uint64_t> big(kJoinedRunLines);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = i;
  LineIndex full;
  append_joined(full, LineChunk(std::vector<std::uint64_t>(big)));
  append_joined(full, LineChunk(std::vector<std::uint64_t>{kJoinedRunLines + 5}));
  EXPECT_EQ(full.chunks.size(), 2u);
  EXPECT_EQ(line_start_offset(full, kJoinedRunLines), kJoinedRunLines + 5);
}

// A thousand appends of up to eighty starts each (some of none) keep about the runs a fresh index of
// the same starts has, and every lookup agrees with the plain list.
TEST(LineIndex, ManySmallAppendsKeepFewRuns) {
  std::mt19937_64 rng(11);
  LineIndex index;
  std::vector<std::uint64_t> plain;
  std::uint64_t next = 3;
  for (int append = 0; append < 1'000; ++append) {
    std::vector<std::uint64_t> run(rng() % 81);
    for (auto& s : run) s = next, next += rng() % 9 ? 1 + rng() % 120 : 70'000;
    plain.insert(plain.end(), run.begin(), run.end());
    append_joined(index, LineChunk(std::move(run)));
    ASSERT_LE(index.chunks.size(), 2 * index.total_lines / kJoinedRunLines + 1) << "append " << append;
  }
  ASSERT_EQ(starts(index), plain);
  for (int probe = 0; probe < 20'000; ++probe) {
    const std::uint64_t at = rng() % (next + 10);
    const auto it = std::upper_bound(plain.begin(), plain.end(), at);
    const auto want = it == plain.begin() ? std::nullopt : std::optional<std::uint64_t>(it - plain.begin() - 1);
    ASSERT_EQ(line_at_offset(index, at), want) << at;
  }
}

}  // namespace
