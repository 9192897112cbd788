// The background indexer: chunking and progress figures, the final index, cancellation and a
// file truncated under it; and the spawned thread reporting to its sink.
#include "fileio/background_index.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../support/sanitizer_scale.h"
#include "core/json.h"
#include "fileio/partial_save.h"
#include "fileio/scan.h"
#include "temp_dir.h"

using namespace quorlix;
using namespace quorlix::fileio;
using quorlix::fileio::testing::age_file;
using quorlix::fileio::testing::rewrite_file;
using quorlix::fileio::testing::TempDir;

namespace {

// One report to the sink: progress, or the completion with the line count.
struct Event {
  bool complete = false;
  IndexProgress progress;
  std::uint64_t line_count = 0;
};

// The document with its first 2,000 lines indexed; when `head_only`, only those within the head
// that opening reads, as the editor opens a file (the rest is the indexer's).
OpenDocument open_doc(const std::string& path, TextEncoding e, bool head_only = false) {
  auto file = map_file(path);
  EXPECT_TRUE(file) << file.error();
  auto first = head_only ? index_head_lines(**file, 2000, e) : index_first_lines(**file, 2000, e);
  EXPECT_TRUE(first);
  return new_open_document(*file, e, std::move(first->index), first->complete);
}

std::vector<Event> run(const OpenDocument& doc, const std::function<void(const Event&)>& also = {}) {
  std::vector<Event> events;
  auto add = [&](Event e) {
    events.push_back(e);
    if (also) also(events.back());
  };
  run_background_index(doc, IndexSink{[&](const IndexProgress& p) {
                                        add({false, p, 0});
                                      },
                                      [&](std::uint64_t lines) {
                                        add({true, {}, lines});
                                      }});
  return events;
}

std::vector<std::uint64_t> all_starts(const OpenDocument& doc) {
  auto state = doc.state->lock();
  std::vector<std::uint64_t> out;
  out.reserve((*state)->index.total_lines);  // millions of lines in the side-by-side test
  for (std::uint64_t i = 0; i < (*state)->index.total_lines; ++i) out.push_back(*line_start_offset((*state)->index, i));
  return out;
}

// The line starts found the slow way: the BOM end and after every LF unit, the final-LF rule applied.
std::vector<std::uint64_t> plain_starts(const std::string& bytes, TextEncoding e) {
  const std::uint64_t b = bom_len(e, bytes.size());
  const LineUnit unit = line_unit(e);
  const std::size_t width = unit == LineUnit::Byte ? 1 : 2;
  std::vector<std::uint64_t> out{b};
  // Through a plain pointer: tens of megabytes a byte at a time, each a call of operator[] in an
  // unoptimised sanitizer build.
  const char* p = bytes.data();
  const std::size_t size = bytes.size();
  for (std::size_t i = b; i + width <= size; i += width) {
    const bool lf = unit == LineUnit::Byte      ? p[i] == '\n'
                    : unit == LineUnit::Utf16Le ? p[i] == '\n' && p[i + 1] == 0
                                                : p[i] == 0 && p[i + 1] == '\n';
    if (lf) out.push_back(i + width);
  }
  if (out.size() >= 2 && out.back() >= size) out.pop_back();
  return out;
}

std::string utf16(const std::string& ascii, bool little) {
  // Into place: the random files are megabytes, and a unit at a time costs dearly in the
  // unoptimised sanitizer builds.
  std::string out(2 + 2 * ascii.size(), '\0');
  out[0] = little ? '\xFF' : '\xFE';
  out[1] = little ? '\xFE' : '\xFF';
  for (std::size_t i = 0; i < ascii.size(); ++i) out[2 + 2 * i + (little ? 0 : 1)] = ascii[i];
  return out;
}

TEST(BackgroundChunkSize, TwentiethOfTheFileAtLeastOneMebibyteAndEven) {
  EXPECT_EQ(background_chunk_size(0), 1'048'576u);
  EXPECT_EQ(background_chunk_size(3 * 1'048'576), 1'048'576u);
  EXPECT_EQ(background_chunk_size(100'000'000), 5'000'000u);
  EXPECT_EQ(background_chunk_size(100'000'020), 5'000'002u);  // 5,000,001 rounded up to even
}

TEST(BackgroundIndex, ThreeMebibytesGiveTwoProgressEventsWithShortestFloats) {
  TempDir dir;
  std::string content;
  while (content.size() < 3 * 1'048'576) content += "a short line of text " + std::to_string(content.size()) + "\n";
  content.resize(3 * 1'048'576);
  auto doc = open_doc(dir.write("three.txt", content), TextEncoding::Utf8);
  auto events = run(doc);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_FALSE(events[0].complete);
  EXPECT_EQ(events[0].progress.bytes_scanned, 1'048'576u);
  EXPECT_EQ(events[0].progress.total_bytes, 3 * 1'048'576u);
  EXPECT_EQ(json_float32(events[0].progress.percent).dump(), "33.333336");
  EXPECT_EQ(events[1].progress.bytes_scanned, 2 * 1'048'576u);
  EXPECT_EQ(json_float32(events[1].progress.percent).dump(), "66.66667");
  const std::uint64_t lines = static_cast<std::uint64_t>(std::count(content.begin(), content.end(), '\n')) + 1;
  EXPECT_EQ(events[0].progress.lines_indexed,
            static_cast<std::uint64_t>(std::count(content.begin(), content.begin() + 1'048'576, '\n') + 1));
  EXPECT_TRUE(events[2].complete);
  EXPECT_EQ(events[2].line_count, lines);
  EXPECT_TRUE(*index_is_complete(doc));
  auto reference = index_first_lines(ByteView(std::string_view(content)), content.size(), UINT64_MAX, TextEncoding::Utf8);
  std::vector<std::uint64_t> expected;
  for (std::uint64_t i = 0; i < reference.index.total_lines; ++i) expected.push_back(*line_start_offset(reference.index, i));
  EXPECT_EQ(all_starts(doc), expected);
}

TEST(BackgroundIndex, HundredMillionBytesMakeNineteenProgressEvents) {
  TempDir dir;
  auto path = dir.file("sparse.bin");
  int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_EQ(::ftruncate(fd, 100'000'000), 0);  // a sparse file of zeros: no line feeds at all
  ::close(fd);
  auto events = run(open_doc(path, TextEncoding::Utf8));
  ASSERT_EQ(events.size(), 20u);
  for (int i = 0; i < 19; ++i) EXPECT_EQ(events[i].progress.bytes_scanned, 5'000'000ull * (i + 1));
  EXPECT_EQ(json_float32(events[2].progress.percent).dump(), "15.000001");
  EXPECT_TRUE(events[19].complete);
  EXPECT_EQ(events[19].line_count, 1u);
}

TEST(BackgroundIndex, ExactlyTwoThousandLineFeedsCompleteWithTwoThousandLines) {
  TempDir dir;
  auto doc = open_doc(dir.write("lf.txt", std::string(2000, '\n')), TextEncoding::Utf8);
  EXPECT_FALSE(*index_is_complete(doc));
  auto events = run(doc);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].complete);
  EXPECT_EQ(events[0].line_count, 2000u);
}

TEST(BackgroundIndex, Utf16ChunksStayOnUnitBoundaries) {
  TempDir dir;
  std::string content = "\xFF\xFE";
  // U+0A0A and U+010A put 0A bytes everywhere except in real line feeds' places.
  const std::string unit_line = std::string(
      "\x0A\x0A\x0A\x01"
      "a\0b\0",
      8);
  for (int i = 0; content.size() < 2'500'000; ++i) content += unit_line + (i % 3 ? std::string("\n\0", 2) : std::string("\r\0\n\0", 4));
  auto doc = open_doc(dir.write("le.txt", content), TextEncoding::Utf16Le);
  run(doc);
  auto reference = index_first_lines(ByteView(std::string_view(content)), content.size(), UINT64_MAX, TextEncoding::Utf16Le);
  std::vector<std::uint64_t> expected;
  for (std::uint64_t i = 0; i < reference.index.total_lines; ++i) expected.push_back(*line_start_offset(reference.index, i));
  EXPECT_EQ(all_starts(doc), expected);
  EXPECT_EQ(all_starts(doc).front(), 2u);
}

// Files of over 20 MiB make chunks of more than one slice, which threads scan side by side;
// runs of line feeds only (a start on every unit), long lines and empty stretches cross the
// slice borders. The main build's 42 MiB make chunks of two whole slices and a part; a
// sanitizer build's 24 MiB, of one whole slice and a part, which every kind of stretch still
// crosses. The reference is the line feeds found one unit at a time, not a second packed index:
// looking millions of lines up in one (a scan of up to a block's distances each) costs more than
// the scan under test in the unoptimised sanitizer builds.
TEST(BackgroundIndex, ChunksScannedSideBySideEqualAReferenceSplit) {
  const std::size_t size = test_support::full_or_sanitized<std::size_t>(42, 24) * 1'048'576;
  struct Case {
    TextEncoding encoding;
    std::size_t unit;
  };
  for (const Case c : {Case{TextEncoding::Utf8, 1}, Case{TextEncoding::Utf16BeNoBom, 2}}) {
    SCOPED_TRACE(c.unit);
    // Into place rather than a unit at a time: this makes tens of MiB, and each appended unit
    // costs dearly in the unoptimised sanitizer builds.
    auto encode = [&](std::string_view text) {
      if (c.unit == 1) return std::string(text);
      std::string out(2 * text.size(), '\0');
      for (std::size_t i = 0; i < text.size(); ++i) out[2 * i + 1] = text[i];
      return out;
    };
    TempDir dir;
    std::string short_lines;
    for (int j = 0; j < 40'000; ++j) short_lines += "line " + std::to_string(j) + "\n";
    const std::string parts[] = {encode(std::string(700'001, '\n')), encode(std::string(3'000'017, 'x') + "\n"), encode(short_lines),
                                 encode(std::string(1'500'000, ' '))};
    std::string content;
    content.reserve(size + parts[1].size());
    for (int i = 0; content.size() < size; ++i) content += parts[i % 4];
    auto doc = open_doc(dir.write("parts.txt", content), c.encoding);
    auto events = run(doc);
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(events.back().complete);
    const std::vector<std::uint64_t> expected = plain_starts(content, c.encoding);
    const std::vector<std::uint64_t> starts = all_starts(doc);
    ASSERT_EQ(starts.size(), expected.size());
    // The first line that differs, rather than both lists of millions of offsets.
    const auto [got, want] = std::mismatch(starts.begin(), starts.end(), expected.begin());
    ASSERT_TRUE(got == starts.end()) << "line " << got - starts.begin() << " starts at " << *got << ", not " << *want;
  }
}

// The index read through the descriptor in pieces equals the index of a scan of the map in
// place, on inputs whose breaks fall at every edge of the reading: a read, a slice (what a
// thread takes at a time) and a chunk, in each unit.
TEST(BackgroundIndex, ReadingInPiecesEqualsScanningTheMap) {
  constexpr std::uint64_t R = kIndexReadBytes, S = kCancelCheckBytes;
  // Lines of `line` characters and `eol` up to at least `size` bytes.
  auto lines = [](std::uint64_t size, std::size_t line, const std::string& eol) {
    std::string out;
    while (out.size() < size) out += std::string(line, static_cast<char>('a' + out.size() % 26)) + eol;
    return out;
  };
  // More than the initial index's 2,000 lines, so that the indexer has the rest to do; then
  // `pad` up to `size` bytes, with `brk` written at each offset of `at` (counted in characters
  // from the start of the text, after any BOM).
  const std::string head = lines(2001 * 4, 3, "\n");
  auto padded = [&](std::uint64_t size, char pad, const std::string& brk, std::initializer_list<std::uint64_t> at) {
    std::string out = head + std::string(size - head.size(), pad);
    for (std::uint64_t a : at) out.replace(a, brk.size(), brk);
    return out;
  };
  auto wide = [](const std::string& ascii, bool little, bool bom) { return bom ? utf16(ascii, little) : utf16(ascii, little).substr(2); };
  const std::string bom8 = "\xEF\xBB\xBF";
  // Raw UTF-16 LE: "a" units with a 0A 00 pair across each given odd offset of the text, which
  // is no line feed (it straddles two units), the one at R - 1 also two reads.
  auto straddling = [&](std::initializer_list<std::uint64_t> odd) {
    std::string out = utf16(head, true) + wide(std::string(S, 'a'), true, false);
    for (std::uint64_t a : odd) out.replace(2 + a, 2, std::string("\x0A\0", 2));
    return out;
  };
  struct Case {
    const char* name;
    std::string bytes;
    TextEncoding encoding;
  };
  const Case cases[] = {
      {"empty file", "", TextEncoding::Utf8},
      {"no final line feed", lines(3 * S, 70, "\n") + "the last line", TextEncoding::Utf8},
      {"carriage returns only", lines(3 * S, 50, "\r"), TextEncoding::Utf8},
      {"CRLF split across reads, slices and chunks", padded(5 * S, 'c', "\r\n", {R - 1, 2 * R - 1, S - 1, S + R - 1, 3 * S - 1}),
       TextEncoding::Utf8},
      {"LF as the last and the first byte of reads", padded(3 * S, 'l', "\n", {R - 1, R, 2 * R - 1, S - 1, S, 2 * S}), TextEncoding::Utf8},
      {"exactly one read, ending with LF", padded(R, 'r', "\n", {R - 1}), TextEncoding::Utf8},
      {"exactly one read, no final LF", padded(R, 'r', "\n", {}), TextEncoding::Utf8},
      {"exactly one slice", padded(S, 's', "\n", {R, S - 1}), TextEncoding::Utf8},
      {"exactly three slices, a chunk each", lines(3 * S - 1, 40, "\n").substr(0, 3 * S - 1) + "\n", TextEncoding::Utf8},
      {"lines longer than a read", head + lines(4 * S, 3 * R + 5, "\n"), TextEncoding::Utf8},
      {"a line longer than a slice", head + lines(S + 7, S + 3, "\r\n"), TextEncoding::Utf8},
      {"a BOM moves the reads three bytes on", bom8 + padded(3 * S, 'b', "\r\n", {R - 1, S - 1, S + R}), TextEncoding::Utf8Bom},
      {"UTF-16 LE, LF units at read edges", wide(padded(2 * S, 'u', "\r\n", {R / 2 - 2, R - 1, S / 2 - 1, S - 2}), true, true),
       TextEncoding::Utf16Le},
      {"UTF-16 BE without BOM", wide(padded(2 * S, 'u', "\n", {R / 2 - 1, R / 2, S / 2}), false, false), TextEncoding::Utf16BeNoBom},
      {"UTF-16 LE, 0A 00 straddling units", straddling({R - 1, R + 1, S - 1}), TextEncoding::Utf16Le},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto doc = open_doc(dir.write("f.txt", c.bytes), c.encoding);
    // The map scanned in place, the way the indexer read the file before.
    FirstLines mapped;
    ASSERT_TRUE(guard_mapped_reads([&] { mapped = index_first_lines(doc.file->bytes(), doc.file->size(), UINT64_MAX, c.encoding); }));
    auto events = run(doc);
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(events.back().complete);
    EXPECT_EQ(events.back().line_count, mapped.index.total_lines);
    auto state = doc.state->lock();
    const LineIndex& index = (*state)->index;
    EXPECT_TRUE((*state)->complete);
    EXPECT_EQ(index.end, mapped.index.end);
    ASSERT_EQ(index.total_lines, mapped.index.total_lines);
    for (std::uint64_t i = 0; i < index.total_lines; ++i)
      ASSERT_EQ(line_start_offset(index, i), line_start_offset(mapped.index, i)) << "line " << i;
    EXPECT_EQ(line_start_offset(index, index.total_lines), std::nullopt);
  }
}

// The kB of the map at `data` resident in this process (its Rss in /proc/self/smaps): the pages
// touched through the map. -1 when no mapping starts there.
long map_rss_kib(const void* data) {
  std::ifstream in("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    const auto dash = line.find('-');
    if (dash != std::string::npos && dash > 0 && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find(' ') > dash)
      inside = std::stoull(line.substr(0, dash), nullptr, 16) == reinterpret_cast<std::uintptr_t>(data);
    else if (inside && line.rfind("Rss:", 0) == 0)
      return std::stol(line.substr(4));
  }
  return -1;
}

// Opening and indexing read the file through its descriptor and never touch the map: no page of
// it becomes resident in the process (each first touch of one would be a page fault).
TEST(BackgroundIndex, OpeningAndIndexingLeaveTheMapUntouched) {
  TempDir dir;
  std::string content;
  while (content.size() < 6 * 1'048'576) content += "a line of forty bytes or so, " + std::to_string(content.size()) + "\n";
  auto doc = open_doc(dir.write("f.txt", content), TextEncoding::Utf8);
  ASSERT_FALSE(*index_is_complete(doc));
  ASSERT_FALSE(run(doc).empty());
  ASSERT_TRUE(*index_is_complete(doc));
  EXPECT_EQ(map_rss_kib(doc.file->bytes().data), 0);
  // The measure itself: touching the map shows.
  (void)doc.file->copy_bytes(0, 1'048'576);
  EXPECT_GT(map_rss_kib(doc.file->bytes().data), 0);
}

// Reads go through the descriptor the map was made from, never the path opened again: a file
// renamed over the path, before the indexer starts or while it runs, leaves the index that of
// the mapped version.
TEST(BackgroundIndex, AFileRenamedOverThePathLeavesTheMappedVersionsIndex) {
  std::string old_content, new_content;
  for (int i = 0; old_content.size() < 5 * 1'048'576; ++i) old_content += std::string(i % 97, 'o') + "\n";
  for (int i = 0; new_content.size() < 5 * 1'048'576; ++i) new_content += std::string(i % 13, 'n') + "\n";
  const std::vector<std::uint64_t> expected = plain_starts(old_content, TextEncoding::Utf8);
  for (const bool while_indexing : {false, true}) {
    SCOPED_TRACE(while_indexing ? "while indexing" : "before");
    TempDir dir;
    auto path = dir.write("f.txt", old_content);
    auto doc = open_doc(path, TextEncoding::Utf8);
    // Replaced the way a save replaces it: the map keeps the old version, the path names the new.
    auto replace = [&] { std::filesystem::rename(dir.write("other.txt", new_content), path); };
    if (!while_indexing) replace();
    bool replaced = !while_indexing;
    auto events = run(doc, [&](const Event& e) {
      if (!e.complete && !replaced) {
        replace();
        replaced = true;
      }
    });
    ASSERT_TRUE(replaced);
    ASSERT_GE(events.size(), 2u);
    EXPECT_TRUE(events.back().complete);
    EXPECT_EQ(all_starts(doc), expected);
  }
}

TEST(BackgroundIndex, CancelStopsBeforeTheNextChunkWithoutAnEvent) {
  TempDir dir;
  std::string content;
  while (content.size() < 5 * 1'048'576) content += "0123456789abcdef\n";
  auto path = dir.write("five.txt", content);

  auto cancelled_early = open_doc(path, TextEncoding::Utf8);
  cancel_document(cancelled_early);
  EXPECT_TRUE(run(cancelled_early).empty());
  EXPECT_EQ(index_status(cancelled_early)->total_lines, 2001u);  // the initial index is left as it was

  auto doc = open_doc(path, TextEncoding::Utf8);
  auto events = run(doc, [&](const Event&) { cancel_document(doc); });
  ASSERT_EQ(events.size(), 1u);
  EXPECT_FALSE(events[0].complete);
  EXPECT_EQ(index_status(doc)->total_lines, events[0].progress.lines_indexed);
  EXPECT_FALSE(*index_is_complete(doc));
}

// A cancel set while a chunk is being scanned: the scan stops within a slice, the index keeps
// what was published (a prefix of the whole index), and nothing is reported after the cancel
// but the event of a chunk published just before it. A sparse gibibyte with a line feed in
// every stretch makes chunks that take a while; the cancel comes as the second chunk starts.
TEST(BackgroundIndex, ACancelMidChunkKeepsWhatWasPublished) {
  TempDir dir;
  // More than the 2,000 lines of the initial index at the head, so that opening reads little.
  const std::uint64_t size = 1ull << 30, stride = 1'048'576 + 17;
  const std::string head = [] {
    std::string h;
    for (int i = 0; i < 2500; ++i) h += "line " + std::to_string(i) + "\n";
    return h;
  }();
  auto path = dir.file("sparse.txt");
  std::vector<std::uint64_t> expected = plain_starts(head + ' ', TextEncoding::Utf8);  // the line after the head too
  {
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    for (std::uint64_t at = stride; at < size; at += stride) {
      ASSERT_EQ(::pwrite(fd, "x\n", 2, static_cast<off_t>(at)), 2);
      expected.push_back(at + 2);
    }
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
  }
  auto doc = open_doc(path, TextEncoding::Utf8);
  std::mutex mutex;
  std::vector<Event> events;
  std::atomic<bool> first_progress{false}, ended{false};
  std::thread indexer([&] {
    run_background_index(doc, IndexSink{[&](const IndexProgress& p) {
                                          std::lock_guard lock(mutex);
                                          events.push_back({false, p, 0});
                                          first_progress = true;
                                        },
                                        [&](std::uint64_t lines) {
                                          std::lock_guard lock(mutex);
                                          events.push_back({true, {}, lines});
                                        },
                                        [&](const std::string& reason) { ADD_FAILURE() << "stopped: " << reason; }});
    ended = true;
  });
  while (!first_progress && !ended) std::this_thread::yield();
  cancel_document(doc);
  std::size_t at_cancel = 0;
  {
    std::lock_guard lock(mutex);
    at_cancel = events.size();
  }
  indexer.join();
  ASSERT_GE(at_cancel, 1u);
  EXPECT_LE(events.size(), at_cancel + 1);
  ASSERT_LT(events.size(), 20u) << "indexed the whole file before the cancel";
  for (const auto& e : events) EXPECT_FALSE(e.complete);
  EXPECT_FALSE(*index_is_complete(doc));
  EXPECT_EQ(index_status(doc)->total_lines, events.back().progress.lines_indexed);
  auto starts = all_starts(doc);
  ASSERT_LE(starts.size(), expected.size());
  EXPECT_TRUE(std::equal(starts.begin(), starts.end(), expected.begin()));
}

TEST(BackgroundIndex, PublishingAfterACancelIsRefused) {
  TempDir dir;
  auto doc = open_doc(dir.write("x.txt", std::string(3000, '\n')), TextEncoding::Utf8);
  cancel_document(doc);
  EXPECT_EQ(publish_index_chunk(doc, true, {LineChunk(std::vector<std::uint64_t>{0, 2})}, 4, true), std::nullopt);
  EXPECT_FALSE(*index_is_complete(doc));
}

TEST(BackgroundIndex, TruncatedFileStopsQuietly) {
  TempDir dir;
  std::string content;
  while (content.size() < 3 * 1'048'576) content += "some text here\n";
  auto path = dir.write("t.txt", content);
  auto doc = open_doc(path, TextEncoding::Utf8);
  ASSERT_EQ(::truncate(path.c_str(), 4096), 0);
  EXPECT_TRUE(run(doc).empty());
  EXPECT_FALSE(*index_is_complete(doc));
}

TEST(BackgroundIndex, TruncatedWhileIndexingStopsQuietly) {
  TempDir dir;
  std::string content;
  while (content.size() < 5 * 1'048'576) content += "some text here\n";
  auto path = dir.write("t.txt", content);
  auto doc = open_doc(path, TextEncoding::Utf8);
  auto events = run(doc, [&](const Event&) { ASSERT_EQ(::truncate(path.c_str(), 0), 0); });
  EXPECT_EQ(events.size(), 1u);
  EXPECT_FALSE(*index_is_complete(doc));
}

// An index that ends without a count says so once (the page waited for a count forever), unless
// it was cancelled: whoever cancels has the next index under way or wants none.
TEST(BackgroundIndex, EndingWithoutACountIsReportedUnlessCancelled) {
  struct Case {
    const char* name;
    bool truncate_first;      // before the indexer starts
    bool truncate_at_report;  // at its first progress report
    bool cancel_at_report;
    bool stopped;  // whether it reports the truncation
  } cases[] = {
      {"truncated before", true, false, false, true},
      {"truncated while indexing", false, true, false, true},
      {"truncated, then cancelled", false, true, true, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::string content;
    while (content.size() < 5 * 1'048'576) content += "some text here\n";
    auto path = dir.write("t.txt", content);
    auto doc = open_doc(path, TextEncoding::Utf8);
    if (c.truncate_first) ASSERT_EQ(::truncate(path.c_str(), 4096), 0);
    std::vector<std::string> reports;
    run_background_index(doc, IndexSink{[&](const IndexProgress&) {
                                          reports.push_back("progress");
                                          if (c.truncate_at_report) EXPECT_EQ(::truncate(path.c_str(), 0), 0);
                                          if (c.cancel_at_report) cancel_document(doc);
                                        },
                                        [&](std::uint64_t) { reports.push_back("complete"); },
                                        [&](const std::string& reason) { reports.push_back("stopped: " + reason); }});
    std::vector<std::string> want;
    if (!c.truncate_first) want.push_back("progress");
    if (c.stopped) want.push_back("stopped: " + truncated_text(path));
    EXPECT_EQ(reports, want) << c.name;
    EXPECT_FALSE(*index_is_complete(doc)) << c.name;
  }
}

// A file rewritten in place while it is indexed (the same size, so no read comes up short):
// the count would be of neither version, so the index ends without one and says why.
TEST(BackgroundIndex, AFileRewrittenWhileIndexingEndsWithoutACount) {
  TempDir dir;
  std::string content, other;
  while (content.size() < 5 * 1'048'576) content += "some text here\n";
  while (other.size() < content.size()) other += "other\n";
  other.resize(content.size());
  auto path = dir.write("t.txt", content);
  age_file(path);
  auto doc = open_doc(path, TextEncoding::Utf8);
  std::vector<std::string> reports;
  run_background_index(doc, IndexSink{[&](const IndexProgress&) {
                                        if (reports.empty()) {
                                          EXPECT_TRUE(rewrite_file(path, other, false));
                                        }
                                        reports.push_back("progress");
                                      },
                                      [&](std::uint64_t) { reports.push_back("complete"); },
                                      [&](const std::string& reason) { reports.push_back("stopped: " + reason); }});
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), "stopped: " + changed_text(path));
  EXPECT_EQ(std::count(reports.begin(), reports.end(), "complete"), 0);
}

TEST(SpawnBackgroundIndex, ReportsFromItsOwnThreadAndReleasesTheSinkLast) {
  TempDir dir;
  std::string content;
  while (content.size() < 2 * 1'048'576 + 10) content += "line\n";
  auto doc = open_doc(dir.write("s.txt", content), TextEncoding::Utf8);
  struct Reports {
    std::mutex mutex;
    std::vector<std::string> names;
    std::vector<std::thread::id> threads;
    void add(const char* name) {
      std::lock_guard lock(mutex);
      names.emplace_back(name);
      threads.push_back(std::this_thread::get_id());
    }
  };
  auto reports = std::make_shared<Reports>();
  // The sink's last copy goes when the thread ends; by then the thread let go of the map.
  struct Released {
    std::shared_ptr<std::atomic<long>> map_holders_at_release;
    const OpenDocument* doc;
    ~Released() { map_holders_at_release->store(doc->file.use_count()); }
  };
  auto holders = std::make_shared<std::atomic<long>>(-1);
  auto released = std::make_shared<Released>(holders, &doc);
  IndexSink sink{[reports, released](const IndexProgress&) { reports->add("progress"); },
                 [reports, released](std::uint64_t) { reports->add("complete"); }};
  released.reset();
  ASSERT_TRUE(spawn_background_index(doc, std::move(sink)));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (holders->load() < 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(holders->load(), 1) << "the thread's copy of the document went before its sink";
  std::lock_guard lock(reports->mutex);
  EXPECT_EQ(reports->names, (std::vector<std::string>{"progress", "progress", "complete"}));
  for (auto id : reports->threads) EXPECT_NE(id, std::this_thread::get_id());
  EXPECT_EQ(doc.file.use_count(), 1);  // the thread let go of its copy
}

// ---- The packed index against a plain list of offsets.

// Random lines: empty ones, short ones, and lengths around every width a distance takes (one
// byte below 128, two below 16384, three below 2 MiB, more beyond).
std::string random_text(std::mt19937_64& rng, std::size_t size, const std::string& eol) {
  static constexpr std::size_t kLengths[] = {0, 0, 1, 7, 39, 126, 127, 128, 300, 16382, 16383, 16384, 70'000};
  std::string text;
  text.reserve(size + 128);  // grown in place, not copied at every doubling
  while (text.size() < size) {
    std::size_t n = rng() % 4 ? rng() % 60 : kLengths[rng() % std::size(kLengths)];
    if (rng() % 4000 == 0) n = (2u << 20) + 5;
    text.append(n, static_cast<char>('a' + rng() % 26));
    text += eol;
  }
  if (rng() % 2) text += "no break at the end";
  return text;
}

TEST(PackedIndex, EqualsAPlainListOfOffsetsOnRandomFiles) {
  TempDir dir;
  std::mt19937_64 rng(21);
  struct Case {
    const char* name;
    std::size_t size;
    std::string eol;
    TextEncoding encoding;
  };
  // The large one has chunks of several slices, scanned side by side; a sanitizer build's is half
  // as large, chunks of one whole slice and a part, still more than one slice side by side.
  const std::size_t large = test_support::full_or_sanitized<std::size_t>(48'000'000, 24'000'000);
  for (const Case& c : {Case{"lf", 3'000'000, "\n", TextEncoding::Utf8}, Case{"crlf", 3'000'000, "\r\n", TextEncoding::Utf8},
                        Case{"large", large, "\n", TextEncoding::Utf8}, Case{"utf16le", 1'500'000, "\r\n", TextEncoding::Utf16Le},
                        Case{"utf16be", 1'500'000, "\n", TextEncoding::Utf16Be}}) {
    std::string text = random_text(rng, c.size, c.eol);
    if (c.encoding != TextEncoding::Utf8) text = utf16(text, c.encoding == TextEncoding::Utf16Le);
    auto doc = open_doc(dir.write(std::string(c.name) + ".txt", text), c.encoding);
    run(doc);
    const std::vector<std::uint64_t> expected = plain_starts(text, c.encoding);
    ASSERT_EQ(all_starts(doc), expected) << c.name;
    auto state = doc.state->lock();
    const LineIndex& index = (*state)->index;
    for (int k = 0; k < 20'000; ++k) {
      const std::uint64_t at = rng() % (text.size() + 2);
      const auto line = static_cast<std::uint64_t>(std::upper_bound(expected.begin(), expected.end(), at) - expected.begin());
      if (line == 0)
        EXPECT_EQ(line_at_offset(index, at), std::nullopt) << c.name << " at " << at;
      else
        EXPECT_EQ(line_at_offset(index, at), line - 1) << c.name << " at " << at;
    }
  }
}

// A folder in memory where there is one. A hole read from a file there is the shared page of
// zeros; on a disk every page of a hole read is a fresh page of the cache, zeroed first: seconds
// of the kernel's time for 4 GiB, in every build.
std::filesystem::path memory_folder() {
  const std::filesystem::path shm = "/dev/shm";
  std::error_code ec;
  if (std::filesystem::is_directory(shm, ec) && ::access(shm.c_str(), W_OK | X_OK) == 0) return shm;
  return std::filesystem::temp_directory_path();
}

// A line of more than 4 GiB in a sparse file: the distance past it is read back whole, and a
// save's splice before it moves it right.
TEST(PackedIndex, ALinePastFourGibibytes) {
  const TempDir dir(memory_folder());
  const std::uint64_t far = (1ull << 32) + 4099;  // just past 4 GiB
  auto path = dir.file("far.txt");
  int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "a\n", 2, 0), 2);
  ASSERT_EQ(::pwrite(fd, "x\ny\n", 4, static_cast<off_t>(far)), 4);
  ::close(fd);
  // Opened with the head only: the first lines' index sought unbounded would scan the whole map
  // for lines it never finds, a second pass over 4 GiB whose index the indexer then replaces
  // (and the slowest part of this test, page faults and all, in every build).
  auto doc = open_doc(path, TextEncoding::Utf8, true);
  ASSERT_FALSE(*index_is_complete(doc));
  run(doc);
  EXPECT_EQ(all_starts(doc), (std::vector<std::uint64_t>{0, 2, far + 2}));
  auto state = doc.state->lock();
  const LineIndex& index = (*state)->index;
  EXPECT_EQ(line_at_offset(index, far + 1), 1u);
  EXPECT_EQ(line_at_offset(index, far + 2), 2u);
  auto spliced = splice_line_index(index, 0, 2, ByteView(std::string_view("zz\nq\n")), TextEncoding::Utf8, true);
  EXPECT_EQ(spliced.end, far + 7);
  std::vector<std::uint64_t> starts;
  for (std::uint64_t i = 0; i < spliced.total_lines; ++i) starts.push_back(*line_start_offset(spliced, i));
  EXPECT_EQ(starts, (std::vector<std::uint64_t>{0, 3, 5, far + 5}));
}

}  // namespace
