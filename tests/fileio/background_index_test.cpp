// The background indexer: chunking and progress figures, the final index, cancellation and a
// file truncated under it; and the spawned thread reporting to its sink.
#include "fileio/background_index.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "fileio/partial_save.h"
#include "temp_dir.h"

using namespace quorlix;
using namespace quorlix::fileio;
using quorlix::fileio::testing::TempDir;

namespace {

// One report to the sink: progress, or the completion with the line count.
struct Event {
  bool complete = false;
  IndexProgress progress;
  std::uint64_t line_count = 0;
};

OpenDocument open_doc(const std::string& path, TextEncoding e) {
  auto file = map_file(path);
  EXPECT_TRUE(file) << file.error();
  auto first = index_first_lines(**file, 2000, e);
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
  for (std::uint64_t i = 0; i < (*state)->index.total_lines; ++i) out.push_back(*line_start_offset((*state)->index, i));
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

// Files of over 40 MiB make chunks of several slices, which are scanned in parts side by side;
// runs of line feeds only (a start on every unit), long lines and empty stretches cross the
// part and slice borders.
TEST(BackgroundIndex, ChunksScannedInPartsEqualAReferenceSplit) {
  struct Case {
    TextEncoding encoding;
    std::size_t unit;
  };
  for (const Case c : {Case{TextEncoding::Utf8, 1}, Case{TextEncoding::Utf16BeNoBom, 2}}) {
    SCOPED_TRACE(c.unit);
    auto encode = [&](std::string_view text) {
      if (c.unit == 1) return std::string(text);
      std::string out;
      for (char ch : text) out += std::string{'\0', ch};
      return out;
    };
    TempDir dir;
    std::string content;
    for (int i = 0; content.size() < 42 * 1'048'576; ++i) {
      switch (i % 4) {
        case 0: content += encode(std::string(700'001, '\n')); break;
        case 1: content += encode(std::string(3'000'017, 'x') + "\n"); break;
        case 2:
          for (int j = 0; j < 40'000; ++j) content += encode("line " + std::to_string(j) + "\n");
          break;
        default: content += encode(std::string(1'500'000, ' ')); break;
      }
    }
    auto doc = open_doc(dir.write("parts.txt", content), c.encoding);
    auto events = run(doc);
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(events.back().complete);
    auto reference = index_first_lines(ByteView(std::string_view(content)), content.size(), UINT64_MAX, c.encoding);
    auto starts = all_starts(doc);
    ASSERT_EQ(starts.size(), reference.index.total_lines);
    for (std::uint64_t i = 0; i < reference.index.total_lines; ++i)
      ASSERT_EQ(starts[i], *line_start_offset(reference.index, i)) << "line " << i;
  }
}

TEST(BackgroundIndex, APathNowNamingAnotherFileIsScannedFromTheMap) {
  TempDir dir;
  std::string old_content, new_content;
  for (int i = 0; old_content.size() < 3 * 1'048'576; ++i) old_content += std::string(i % 97, 'o') + "\n";
  for (int i = 0; new_content.size() < 3 * 1'048'576; ++i) new_content += std::string(i % 13, 'n') + "\n";
  auto path = dir.write("f.txt", old_content);
  auto doc = open_doc(path, TextEncoding::Utf8);
  // Replaced the way a save replaces it: the map keeps the old version, the path names the new.
  std::filesystem::rename(dir.write("other.txt", new_content), path);
  run(doc);
  auto reference = index_first_lines(ByteView(std::string_view(old_content)), old_content.size(), UINT64_MAX, TextEncoding::Utf8);
  std::vector<std::uint64_t> expected;
  for (std::uint64_t i = 0; i < reference.index.total_lines; ++i) expected.push_back(*line_start_offset(reference.index, i));
  EXPECT_EQ(all_starts(doc), expected);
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

// The line starts found the slow way: the BOM end and after every LF unit, the final-LF rule applied.
std::vector<std::uint64_t> plain_starts(const std::string& bytes, TextEncoding e) {
  const std::uint64_t b = bom_len(e, bytes.size());
  const LineUnit unit = line_unit(e);
  const std::size_t width = unit == LineUnit::Byte ? 1 : 2;
  std::vector<std::uint64_t> out{b};
  for (std::size_t i = b; i + width <= bytes.size(); i += width) {
    const bool lf = unit == LineUnit::Byte      ? bytes[i] == '\n'
                    : unit == LineUnit::Utf16Le ? bytes[i] == '\n' && bytes[i + 1] == 0
                                                : bytes[i] == 0 && bytes[i + 1] == '\n';
    if (lf) out.push_back(i + width);
  }
  if (out.size() >= 2 && out.back() >= bytes.size()) out.pop_back();
  return out;
}

// Random lines: empty ones, short ones, and lengths around every width a distance takes (one
// byte below 128, two below 16384, three below 2 MiB, more beyond).
std::string random_text(std::mt19937_64& rng, std::size_t size, const std::string& eol) {
  static constexpr std::size_t kLengths[] = {0, 0, 1, 7, 39, 126, 127, 128, 300, 16382, 16383, 16384, 70'000};
  std::string text;
  while (text.size() < size) {
    std::size_t n = rng() % 4 ? rng() % 60 : kLengths[rng() % std::size(kLengths)];
    if (rng() % 4000 == 0) n = (2u << 20) + 5;
    text.append(n, static_cast<char>('a' + rng() % 26));
    text += eol;
  }
  if (rng() % 2) text += "no break at the end";
  return text;
}

std::string utf16(const std::string& ascii, bool little) {
  std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
  for (char c : ascii) out += little ? std::string{c, '\0'} : std::string{'\0', c};
  return out;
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
  // The large one has chunks of several parts, scanned side by side.
  for (const Case& c : {Case{"lf", 3'000'000, "\n", TextEncoding::Utf8}, Case{"crlf", 3'000'000, "\r\n", TextEncoding::Utf8},
                        Case{"large", 48'000'000, "\n", TextEncoding::Utf8}, Case{"utf16le", 1'500'000, "\r\n", TextEncoding::Utf16Le},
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

// A line of more than 4 GiB in a sparse file: the distance past it is read back whole, and a
// save's splice before it moves it right.
TEST(PackedIndex, ALinePastFourGibibytes) {
  TempDir dir;
  const std::uint64_t far = (1ull << 32) + 4099;  // just past 4 GiB
  auto path = dir.file("far.txt");
  int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "a\n", 2, 0), 2);
  ASSERT_EQ(::pwrite(fd, "x\ny\n", 4, static_cast<off_t>(far)), 4);
  ::close(fd);
  auto doc = open_doc(path, TextEncoding::Utf8);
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
