#include "fileio/background_index.h"

#include <fcntl.h>

#include <algorithm>
#include <limits>
#include <system_error>
#include <thread>

#include "fileio/detail/newline_scan.h"
#include "fileio/detail/scan_crew.h"

namespace quorlix::fileio {

std::uint64_t background_chunk_size(std::uint64_t length) {
  const std::uint64_t c = std::max(length / kIndexChunksPerFile, kMinIndexChunk);
  return (c + 1) & ~std::uint64_t{1};
}

std::optional<std::uint64_t> publish_index_chunk(const OpenDocument& document, bool first, std::vector<LineChunk> runs,
                                                 std::uint64_t chunk_end, bool last) {
  auto state = document.state->lock(kIndexPoisoned);
  if (!state) return std::nullopt;  // an internal failure elsewhere: this indexer just stops
  // Read again under the lock: a cancel set before this point keeps the chunk out.
  if (document.cancel->load()) return std::nullopt;
  IndexState& s = **state;
  if (first) s.index = LineIndex{};
  for (auto& run : runs) append_chunk(s.index, std::move(run));
  s.index.end = chunk_end;
  if (last) finish_line_index(s.index);
  s.complete = last;
  return s.index.total_lines;
}

namespace {

// Starts are found a piece at a time into a small list that stays in the cache, and packed from
// there into the part's blocks: no list of full-width offsets is ever built.
constexpr std::size_t kCollectPiece = 16 * 1024;

// What a scanning thread keeps from chunk to chunk: its read buffer, and the small list that
// collects starts before they are packed.
struct Scanner {
  std::vector<std::uint8_t> buffer;
  std::vector<std::uint32_t> scratch;
};

// One part of a chunk: its bytes [lo, hi) and the starts found there, relative to `base`,
// packed and finished by the thread that scanned it.
struct Part {
  std::uint64_t lo = 0, hi = 0;
  PackedStartsWriter writer;
  PackedStarts starts;
  bool ok = true;
};

// The starts after the LFs in data[0, n) (file offset `at`), relative to `base`, packed.
void collect(const std::uint8_t* data, std::size_t n, std::uint64_t at, std::uint64_t base, LineUnit unit,
             std::vector<std::uint32_t>& scratch, PackedStartsWriter& out) {
  const std::size_t unit_bytes = unit == LineUnit::Byte ? 1 : 2;
  scratch.resize(detail::collect_room(kCollectPiece, unit_bytes));
  for (std::size_t off = 0; off < n; off += kCollectPiece) {
    const std::size_t m = std::min(kCollectPiece, n - off);
    const std::size_t found = unit == LineUnit::Byte ? detail::collect_line_starts(data + off, m, std::uint32_t{0}, scratch.data())
                                                     : detail::collect_unit_line_starts(data + off, m, std::uint32_t{0},
                                                                                        unit == LineUnit::Utf16Le, scratch.data());
    const std::uint64_t origin = at + off - base;
    out.push_all(origin, scratch.data(), found);
  }
}

// Scans one part through read calls into the thread's own buffer, with a cancel check between
// slices; a truncated file (a short read) fails the part quietly. Read calls rather than the map:
// on virtual machines where a page fault is dear and faults do not run in parallel, scanning the
// map measured up to 6.5 times slower than copying the same page cache out with pread, and it
// got slower past four cores; copying small pieces keeps each one in the core's cache from the
// read to the scan.
void scan_part(const OpenDocument& doc, std::uint64_t base, Scanner& scanner, Part& part) {
  const MappedFile& file = *doc.file;
  const LineUnit unit = line_unit(doc.encoding);
  scanner.buffer.resize(kIndexReadBytes);
  for (std::uint64_t s = part.lo; s < part.hi; s += kCancelCheckBytes) {
    if (doc.cancel->load(std::memory_order_relaxed)) {
      part.ok = false;
      return;
    }
    const std::uint64_t slice_end = std::min(part.hi, s + kCancelCheckBytes);
    for (std::uint64_t at = s; at < slice_end; at += kIndexReadBytes) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kIndexReadBytes, slice_end - at));
      if (!file.read(at, scanner.buffer.data(), n)) {
        part.ok = false;
        return;
      }
      collect(scanner.buffer.data(), n, at, base, unit, scanner.scratch, part.writer);
    }
  }
  // Here rather than after the join: finishing copies the list into memory of its own size.
  part.starts = std::move(part.writer).finish();
}

// The starts of chunk [pos, e) as runs based at pos, in order. The chunk is cut into parts of
// whole reads (even, so UTF-16 stays on units), at least a slice each, and the crew scans the
// parts side by side, each thread with its own read buffer: reading, finding and packing the
// starts all go faster on several cores. Nothing when cancelled or truncated.
std::optional<std::vector<LineChunk>> scan_chunk(detail::ScanCrew& crew, std::vector<Part>& parts, std::uint64_t pos, std::uint64_t e,
                                                 bool first, std::size_t expected) {
  const std::uint64_t slices = (e - pos + kCancelCheckBytes - 1) / kCancelCheckBytes;
  const std::uint64_t reads = (e - pos + kIndexReadBytes - 1) / kIndexReadBytes;
  const std::uint64_t count = std::max<std::uint64_t>(1, std::min<std::uint64_t>(crew.size(), slices));
  const std::uint64_t per = (reads + count - 1) / count * kIndexReadBytes;
  parts.clear();
  parts.resize(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    parts[i].lo = std::min(e, pos + i * per);
    parts[i].hi = std::min(e, parts[i].lo + per);
    parts[i].writer.reserve(expected / parts.size() + expected / parts.size() / 8 + 1024);
  }
  if (first) parts[0].writer.push(0);
  crew.run_round();
  std::vector<LineChunk> runs;
  for (auto& part : parts) {
    if (!part.ok) return std::nullopt;
    if (part.starts.size() > 0) runs.emplace_back(pos, std::move(part.starts));
  }
  return runs;
}

// The end of an indexer that publishes no more: quiet when cancelled, else `reason` goes to the
// sink.
void stop(const OpenDocument& doc, const IndexSink& sink, const std::string& reason) {
  if (doc.cancel->load() || !sink.stopped) return;
  sink.stopped(reason);
}

void index_all(const OpenDocument& doc, const IndexSink& sink) {
  const std::uint64_t length = doc.file->size();
  const std::uint64_t b = bom_len(doc.encoding, length);
  const std::uint64_t c = background_chunk_size(length);
  if (doc.cancel->load()) return;
  std::uint64_t pos = b;
  bool first = true;
  // Reserving close to the final size avoids growing copies; the first guess comes from the
  // line lengths of the initial index, later ones from the chunk before.
  std::size_t expected = 0;
  if (auto status = index_status(doc); status && status->total_lines > 1) {
    auto state = doc.state->lock(kIndexPoisoned);
    if (state) {
      const LineIndex& initial = (*state)->index;
      const std::uint64_t span = initial.end - std::min(initial.end, *line_start_offset(initial, 0));
      const std::uint64_t average = std::max<std::uint64_t>(1, span / (initial.total_lines - 1));
      expected = static_cast<std::size_t>(std::min(c, length) / average);
    }
  }
  // Each part is read from start to end: the kernel may read ahead as far as it likes.
  ::posix_fadvise(doc.file->descriptor(), 0, 0, POSIX_FADV_SEQUENTIAL);
  // A thread per part of a chunk, each with its own buffers; a chunk of one slice is one part.
  const std::size_t threads =
      static_cast<std::size_t>(std::min<std::uint64_t>(index_scan_threads(), (c + kCancelCheckBytes - 1) / kCancelCheckBytes));
  std::vector<Scanner> scanners(threads);
  std::vector<Part> parts;
  detail::ScanCrew crew(threads, [&](std::size_t i) {
    if (i < parts.size()) scan_part(doc, pos, scanners[i], parts[i]);
  });
  while (true) {
    const std::uint64_t e = std::min(pos + c, length);
    auto runs = scan_chunk(crew, parts, pos, e, first, expected);
    if (!runs) return stop(doc, sink, truncated_text(doc.file->path()));
    expected = 0;
    for (const auto& run : *runs) expected += run.size();
    const bool last = pos + c >= length;
    auto total = publish_index_chunk(doc, first, std::move(*runs), last ? length : e, last);
    if (!total) return stop(doc, sink, kIndexPoisoned);
    if (last) {
      if (sink.complete) sink.complete(*total);
      return;
    }
    const float percent = static_cast<float>(e) / static_cast<float>(length) * 100.0f;
    if (sink.progress) sink.progress(IndexProgress{*total, e, length, percent});
    if (doc.cancel->load()) return;
    pos = e;
    first = false;
  }
}

}  // namespace

unsigned index_scan_threads() { return std::min(seek_thread_count(), kMaxIndexScanThreads); }

void run_background_index(const OpenDocument& document, const IndexSink& sink) { index_all(document, sink); }

bool spawn_background_index(OpenDocument document, IndexSink sink) {
  try {
    // The sink is captured first so that it is released last, after the document copy.
    std::thread([sink = std::move(sink), document = std::move(document)] {
      try {
        run_background_index(document, sink);
      } catch (...) {
        // Out of memory while indexing: the document stays usable through the line seek, and
        // the page learns that no count will come.
        try {
          stop(document, sink, kIndexOutOfMemory);
        } catch (...) {
        }
      }
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace quorlix::fileio
