// The parallel line seek, and byte ranges of lines against a reference split: every encoding,
// three index states (unregistered, just opened, complete), many random ranges.
#include "fileio/line_seek.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../support/sanitizer_scale.h"
#include "fileio/background_index.h"
#include "fileio/open_document.h"
#include "temp_dir.h"

using namespace quorlix;
using namespace quorlix::fileio;
using quorlix::fileio::testing::TempDir;
using E = TextEncoding;

// Helpers named as in other files of the same program, which a unity build compiles together.
namespace line_seek_tests {
namespace {

OpenDocument open_doc(const std::string& path, E e, std::uint64_t first_lines = 2000) {
  auto file = map_file(path);
  EXPECT_TRUE(file) << file.error();
  auto first = index_first_lines(**file, first_lines, e);
  EXPECT_TRUE(first);
  return new_open_document(*file, e, std::move(first->index), first->complete);
}

std::string fixed_lines(std::size_t bytes, std::size_t line_len) {
  std::string out;
  while (out.size() + line_len <= bytes) out += std::string(line_len - 1, 'x') + "\n";
  return out;
}

TEST(SeekLineOffset, LineZeroNeedsNoCounting) {
  TempDir dir;
  auto file = map_file(dir.write("le.txt", std::string("\xFF\xFE"
                                                       "a\0\n\0b\0",
                                                       8)));
  auto table = new_line_seek((*file)->size(), E::Utf16Le);
  EXPECT_EQ(*seek_line_offset(table, **file, 0), 2u);
  EXPECT_EQ(table.line_counts.size(), 1u);
  EXPECT_EQ(*seek_line_offset(table, **file, 1), 6u);
  EXPECT_EQ(*seek_line_offset(table, **file, 2), std::nullopt);
}

TEST(SeekLineOffset, OnePassOfFourWorkersForThreeAndAHalfMebibytes) {
  TempDir dir;
  auto content = fixed_lines(3 * 1'048'576 + 524'288, 64);
  const std::uint64_t lfs = content.size() / 64;
  auto file = map_file(dir.write("f.txt", content));
  auto table = new_line_seek((*file)->size(), E::Utf8);
  table.threads = 8;
  EXPECT_EQ(*seek_line_offset(table, **file, lfs - 1), content.size() - 64);
  EXPECT_EQ(table.line_counts.size(), 5u);  // 4 chunks counted in one pass
  EXPECT_EQ(table.line_counts.back(), lfs);
  // The number of LFs gives the file's end; one more gives nothing.
  EXPECT_EQ(*seek_line_offset(table, **file, lfs), content.size());
  EXPECT_EQ(*seek_line_offset(table, **file, lfs + 1), std::nullopt);
}

TEST(SeekLineOffset, PassesDoubleTheirBatchAndStopOnceTheTargetIsReached) {
  TempDir dir;
  auto content = fixed_lines(40 * 1'048'576, 1024);  // 1024 LFs per chunk
  auto file = map_file(dir.write("f.txt", content));
  auto table = new_line_seek((*file)->size(), E::Utf8);
  table.threads = 2;
  // Pass 1 counts 4 chunks, pass 2 the next 8: line 5000 lies in chunk 4, reached after pass 2.
  EXPECT_EQ(*seek_line_offset(table, **file, 5000), 5000u * 1024);
  EXPECT_EQ(table.line_counts.size(), 13u);
  EXPECT_EQ(*seek_line_offset(table, **file, 1000), 1000u * 1024);  // nearby: no further pass
  EXPECT_EQ(table.line_counts.size(), 13u);
}

TEST(SeekLineOffset, CountsNoChunkFromItsBoundOn) {
  TempDir dir;
  auto content = fixed_lines(8 * 1'048'576, 1024);  // 1024 LFs per chunk
  auto file = map_file(dir.write("f.txt", content));
  auto table = new_line_seek((*file)->size(), E::Utf8);
  table.threads = 2;
  // Line 7000 lies in chunk 6; a bound at 2.5 MiB stops the count after chunk 2.
  EXPECT_EQ(*seek_line_offset(table, **file, 7000, 2'621'440), std::nullopt);
  EXPECT_EQ(table.line_counts.size(), 4u);
  EXPECT_EQ(*seek_line_offset(table, **file, 2000, 2'621'440), 2000u * 1024);
  EXPECT_EQ(*seek_line_offset(table, **file, 7000), 7000u * 1024);  // unbounded, it counts on
}

// A request for more lines than any file holds, on 64 GiB without a line feed: the end is not
// sought past the bound (the range then ends at the file's end, for the caller to cut).
TEST(ByteRangeForLines, AFarEndIsNotSoughtPastTheBound) {
  TempDir dir;
  const auto path = dir.file("nolf.bin");
  { std::ofstream(path, std::ios::binary).flush(); }
  ASSERT_EQ(::truncate(path.c_str(), 64ll << 30), 0);
  auto file = map_file(path);
  ASSERT_TRUE(file);
  auto head = index_head_lines(**file, 2000, E::Utf8);
  ASSERT_TRUE(head);
  auto doc = new_open_document(*file, E::Utf8, std::move(head->index), false);
  const std::uint64_t bound = 16 * 1'048'576;
  EXPECT_EQ(*byte_range_for_lines(doc, 0, UINT64_MAX, bound), (ByteRange{0, 64ull << 30}));
  auto checkpoints = doc.checkpoints->lock();
  // Chunks 0-7 seeded from the 8 MiB head, 8-15 counted: every chunk that starts below the bound.
  EXPECT_EQ((**checkpoints)->line_counts.size(), 17u);
}

TEST(ByteRangeBeyondIndex, SeedsCheckpointsFromTheIndex) {
  TempDir dir;
  auto content = fixed_lines(12 * 1'048'576, 128);
  auto file = map_file(dir.write("f.txt", content));
  // An index whose starts (every 1000 bytes up to 10.5 MiB) disagree with the file on purpose:
  // the checkpoints it covers must come from it, not from counting.
  LineIndex index;
  std::vector<std::uint64_t> starts;
  for (std::uint64_t off = 0; off <= 11'010'048; off += 1000) starts.push_back(off);
  append_chunk(index, starts);
  index.end = 11'010'048;  // 10.5 MiB
  auto doc = new_open_document(*file, E::Utf8, std::move(index), false);
  auto range = byte_range_for_lines(doc, 90'000, 90'001);
  ASSERT_TRUE(range) << range.error();
  auto checkpoints = doc.checkpoints->lock();
  const auto& counts = (**checkpoints)->line_counts;
  ASSERT_GE(counts.size(), 12u);
  for (std::uint64_t k = 1; k <= 10; ++k) EXPECT_EQ(counts[k], (k * 1'048'576) / 1000) << k;
  EXPECT_EQ(counts[11] - counts[10], 1'048'576u / 128);  // counted from the file
}

TEST(ByteRangeForLines, EdgeCases) {
  TempDir dir;
  auto doc = open_doc(dir.write("f.txt", "a\r\nb\r\n"), E::Utf8);
  struct Case {
    std::uint64_t s, e;
    ByteRange range;
  };
  const Case cases[] = {{0, 1, {0, 3}}, {0, 5, {0, 6}}, {2, 3, {6, 6}}, {1, 0, {3, 3}}, {7, 9, {6, 6}}};
  for (const auto& c : cases) EXPECT_EQ(*byte_range_for_lines(doc, c.s, c.e), c.range) << c.s << "," << c.e;

  auto incomplete = open_doc(dir.write("g.txt", fixed_lines(3 * 1'048'576, 32)), E::Utf8);
  EXPECT_EQ(*byte_range_for_lines(incomplete, 50'000, 40'000), (ByteRange{50'000u * 32, 50'000u * 32}));
  EXPECT_EQ(*byte_range_for_lines(incomplete, 98'303, 98'305), (ByteRange{98'303u * 32, 3u * 1'048'576}));
}

TEST(ByteRangeForLines, APathNowNamingAnotherFileIsCountedInTheMappedVersion) {
  TempDir dir;
  auto path = dir.write("f.txt", fixed_lines(3 * 1'048'576, 32));
  auto doc = open_doc(path, E::Utf8);
  std::filesystem::rename(dir.write("other.txt", fixed_lines(3 * 1'048'576, 64)), path);
  EXPECT_EQ(*byte_range_for_lines(doc, 98'303, 98'304), (ByteRange{98'303u * 32, 98'304u * 32}));
}

TEST(ByteRangeForLines, TruncatedFileFailsWithAText) {
  TempDir dir;
  auto path = dir.write("t.txt", fixed_lines(3 * 1'048'576, 32));
  auto doc = open_doc(path, E::Utf8);
  ASSERT_EQ(::truncate(path.c_str(), 100), 0);
  auto r = byte_range_for_lines(doc, 90'000, 90'010);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), path + " was truncated by another program while it was open; open it again");
}

// ---- The randomized check.

std::string random_text(std::mt19937& rng, E e, std::size_t target_bytes) {
  // Characters that stress each codec: multi-byte, units holding 0A bytes, astral, lone CRs.
  std::vector<std::string> alphabet = {"a", "b", "Z", " ", "\xC3\xA9", "\xC4\x8A", "\xE0\xA8\x8A", "\r"};
  if (e != E::Windows1252)
    alphabet.push_back("\xF0\x9F\x98\x80");
  else
    alphabet.push_back("\xE2\x82\xAC");
  std::uniform_int_distribution<int> pick(0, static_cast<int>(alphabet.size()) - 1), len(0, 120), ending(0, 9);
  std::string text;
  text.reserve(target_bytes + 1024);  // megabytes a character at a time: grown in place, not copied
  while (text.size() < target_bytes) {
    int n = len(rng) < 5 ? 0 : len(rng);
    for (int i = 0; i < n; ++i) {
      const auto& ch = alphabet[static_cast<std::size_t>(pick(rng))];
      if (e == E::Windows1252 && (ch == "\xC4\x8A" || ch == "\xE0\xA8\x8A")) continue;
      text += ch;
    }
    text += ending(rng) < 3 ? "\r\n" : "\n";
  }
  if (ending(rng) < 5) text += "tail without a break";
  return text;
}

TEST(ByteRangeForLines, RandomRangesMatchAReferenceSplitInEveryEncodingAndIndexState) {
  TempDir dir;
  std::mt19937 rng(20261214);
  for (E e : kAllEncodings) {
    SCOPED_TRACE(std::string(encoding_id(e)));
    const std::string text = random_text(rng, e, e == E::Utf16Le || e == E::Utf16Be ? 1'400'000 : 2'600'000);
    // The text as it is, lone CRs and all, for a harder fixture than a document's normal endings.
    auto raw = encode_text(text, e);
    ASSERT_TRUE(raw);
    Bytes bytes(bom_bytes(e).begin(), bom_bytes(e).end());
    bytes.insert(bytes.end(), raw->begin(), raw->end());
    const std::string path = dir.write(std::string(encoding_id(e)) + ".txt", std::string(bytes.begin(), bytes.end()));
    const auto reference = split_lines(text);
    const std::uint64_t n = reference.size();

    auto opened = open_doc(path, e);
    ASSERT_FALSE(*index_is_complete(opened));
    auto complete = open_doc(path, e);
    run_background_index(complete, {});
    ASSERT_TRUE(*index_is_complete(complete));
    ASSERT_EQ(index_status(complete)->total_lines, n);

    std::uniform_int_distribution<std::uint64_t> start_pick(0, n + 3), span(0, 400), big(0, n);
    // A sanitizer build takes fewer ranges of each file (not smaller files, which must still
    // span several seek chunks), each of which indexes the file up to its end for the
    // unregistered document: 18, among them a large one (i = 10), an end before its start
    // (i = 17) and both (i = 0).
    const int ranges = test_support::full_or_sanitized(60, 18);
    for (int i = 0; i < ranges; ++i) {
      std::uint64_t s = start_pick(rng);
      std::uint64_t len = i % 10 == 0 ? big(rng) : span(rng);
      std::uint64_t end = i % 17 == 0 ? s / 2 : s + len;
      std::vector<std::string> expected;
      for (std::uint64_t k = s; k < std::min(end, n); ++k) expected.push_back(reference[k]);
      auto unregistered = open_doc(path, e, std::max<std::uint64_t>(2000, end));
      for (auto* doc : {&unregistered, &opened, &complete}) {
        auto range = byte_range_for_lines(*doc, s, end);
        ASSERT_TRUE(range) << range.error();
        auto chunk = doc->file->copy_bytes(range->first, range->second);
        ASSERT_TRUE(chunk);
        ASSERT_EQ(split_lines(decode_text(ByteView(*chunk), e)), expected) << "lines " << s << ".." << end;
      }
    }
  }
}

}  // namespace
}  // namespace line_seek_tests
