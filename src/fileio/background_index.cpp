#include "fileio/background_index.h"

#include <fcntl.h>
#include <cerrno>

#include <algorithm>
#include <atomic>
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
  // Short neighbours are joined before the lock is taken: readers then wait for one join at most,
  // the first run's with the index's last (the runs after it did not fit with it before).
  LineIndex joined;
  for (auto& run : runs) append_joined(joined, std::move(run));
  auto state = document.state->lock(kIndexPoisoned);
  if (!state) return std::nullopt;  // an internal failure elsewhere: this indexer just stops
  // Read again under the lock: a cancel set before this point keeps the chunk out.
  if (document.cancel->load()) return std::nullopt;
  IndexState& s = **state;
  if (first) s.index = LineIndex{};
  for (auto& run : joined.chunks) append_joined(s.index, std::move(run));
  s.index.end = chunk_end;
  if (last) finish_line_index(s.index);
  s.complete = last;
  return s.index.total_lines;
}

namespace {

// Starts are found a stretch at a time into a small list that stays in the cache, and packed
// from there into blocks: no list of full-width offsets is ever built.
constexpr std::size_t kCollectStretch = 16 * 1024;

// What a scanning thread keeps from chunk to chunk: its read buffer, the small list that
// collects starts, and the writer that packs them, whose room is reused from piece to piece.
struct Scanner {
  std::vector<std::uint8_t> buffer;
  std::vector<std::uint32_t> scratch;
  PackedStartsWriter writer;
};

// One piece of a chunk: its bytes [lo, hi) and the starts found there, relative to the chunk's
// start, in lists of their own size.
struct Piece {
  std::uint64_t lo = 0, hi = 0;
  PackedStarts starts;
};

// The chunk being scanned: its pieces, and the next one no thread has taken. Set up by the
// indexing thread between rounds of the crew.
struct ChunkScan {
  std::uint64_t pos = 0;
  bool first = false;
  std::vector<Piece> pieces;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};  // cancelled or truncated: no piece is worth scanning any more
};

// The starts after the LFs in data[0, n) (file offset `at`), relative to `base`, packed.
void collect(const std::uint8_t* data, std::size_t n, std::uint64_t at, std::uint64_t base, LineUnit unit,
             std::vector<std::uint32_t>& scratch, PackedStartsWriter& out) {
  const std::size_t unit_bytes = unit == LineUnit::Byte ? 1 : 2;
  scratch.resize(detail::collect_room(kCollectStretch, unit_bytes));
  for (std::size_t off = 0; off < n; off += kCollectStretch) {
    const std::size_t m = std::min(kCollectStretch, n - off);
    const std::size_t found = unit == LineUnit::Byte ? detail::collect_line_starts(data + off, m, std::uint32_t{0}, scratch.data())
                                                     : detail::collect_unit_line_starts(data + off, m, std::uint32_t{0},
                                                                                        unit == LineUnit::Utf16Le, scratch.data());
    const std::uint64_t origin = at + off - base;
    out.push_all(origin, scratch.data(), found);
  }
}

// Scans one piece through read calls into the thread's own buffer, reading the cancel flag before
// every read; false when cancelled or when the file came up short (truncated). Read calls rather than the map: on virtual machines where a
// page fault is dear and faults do not run in parallel, scanning the map measured up to 6.5 times slower than copying the same page cache
// out with pread, and it got slower past four cores; reading small pieces keeps each one in the core's cache from the read to the scan.
bool scan_piece(const OpenDocument& doc, ChunkScan& chunk, Scanner& scanner, std::size_t k) {
  Piece& piece = chunk.pieces[k];
  const LineUnit unit = line_unit(doc.encoding);
  scanner.buffer.resize(kIndexReadBytes);
  scanner.writer.clear();
  if (k == 0 && chunk.first) scanner.writer.push(0);
  for (std::uint64_t at = piece.lo; at < piece.hi; at += kIndexReadBytes) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kIndexReadBytes, piece.hi - at));
    if (doc.cancel->load(std::memory_order_relaxed) || !doc.file->read(at, scanner.buffer.data(), n)) return false;
    collect(scanner.buffer.data(), n, at, chunk.pos, unit, scanner.scratch, scanner.writer);
  }
  piece.starts = scanner.writer.take();
  return true;
}

// One thread's share of a round: the next piece no thread has taken, until none is left. Pieces
// are handed out as threads come for them, so a thread that starts late or runs slowly (the
// machine busy with other work) takes fewer, and the others do not wait for it.
void scan_pieces(const OpenDocument& doc, ChunkScan& chunk, Scanner& scanner) {
  while (!chunk.failed.load(std::memory_order_relaxed)) {
    const std::size_t k = chunk.next.fetch_add(1, std::memory_order_relaxed);
    if (k >= chunk.pieces.size()) return;
    if (!scan_piece(doc, chunk, scanner, k)) chunk.failed = true;
  }
}

// The starts of chunk [pos, e) as runs based at pos, in order, one run a piece. The chunk is cut
// into pieces of a slice (even, so UTF-16 stays on units), which the crew scans side by side:
// reading, finding and packing the starts all go faster on several cores. Nothing when
// cancelled or truncated.
std::optional<std::vector<LineChunk>> scan_chunk(detail::ScanCrew& crew, ChunkScan& chunk, std::uint64_t pos, std::uint64_t e, bool first) {
  const std::uint64_t count = std::max<std::uint64_t>(1, (e - pos + kCancelCheckBytes - 1) / kCancelCheckBytes);
  chunk.pos = pos;
  chunk.first = first;
  chunk.pieces.assign(static_cast<std::size_t>(count), Piece{});
  for (std::size_t k = 0; k < chunk.pieces.size(); ++k) {
    chunk.pieces[k].lo = std::min(e, pos + k * kCancelCheckBytes);
    chunk.pieces[k].hi = std::min(e, chunk.pieces[k].lo + kCancelCheckBytes);
  }
  chunk.next = 0;
  chunk.failed = false;
  crew.run_round();
  if (chunk.failed) return std::nullopt;
  std::vector<LineChunk> runs;
  runs.reserve(chunk.pieces.size());
  for (auto& piece : chunk.pieces)
    if (piece.starts.size() > 0) runs.emplace_back(pos, std::move(piece.starts));
  return runs;
}

// The end of an indexer that publishes no more: quiet when cancelled, else `reason` goes to the
// sink.
void stop(const OpenDocument& doc, const IndexSink& sink, const std::string& reason) {
  if (doc.cancel->load() || !sink.stopped) return;
  sink.stopped(reason);
}

void index_all(const OpenDocument& doc, const IndexSink& sink, IndexFrom from) {
  const std::uint64_t length = doc.file->size();
  const std::uint64_t b = bom_len(doc.encoding, length);
  const std::uint64_t c = background_chunk_size(length);
  if (doc.cancel->load()) return;
  std::uint64_t pos = b;
  bool first = true;
  if (from == IndexFrom::IndexEnd) {
    auto state = doc.state->lock(kIndexPoisoned);
    if (!state) return stop(doc, sink, kIndexPoisoned);
    pos = std::min((*state)->index.end, length);
    first = false;
  }
  // Each piece is read from start to end: the kernel may read ahead as far as it likes.
  if (doc.file->descriptor() >= 0) ::posix_fadvise(doc.file->descriptor(), 0, 0, POSIX_FADV_SEQUENTIAL);
  // A thread per piece of a chunk at most, each with its own buffers: a chunk of one slice is
  // scanned by the indexing thread alone.
  const std::size_t threads =
      static_cast<std::size_t>(std::min<std::uint64_t>(index_scan_threads(), (c + kCancelCheckBytes - 1) / kCancelCheckBytes));
  std::vector<Scanner> scanners(threads);
  ChunkScan chunk;
  detail::ScanCrew crew(threads, [&](std::size_t i) { scan_pieces(doc, chunk, scanners[i]); });
  while (true) {
    const std::uint64_t e = std::min(pos + c, length);
    auto runs = scan_chunk(crew, chunk, pos, e, first);
    if (!runs) return stop(doc, sink, doc.file->read_fault(EIO));
    const bool last = pos + c >= length;
    auto total = publish_index_chunk(doc, first, std::move(*runs), last ? length : e, last);
    if (!total) return stop(doc, sink, kIndexPoisoned);
    if (last) {
      // A file rewritten while it was read gives a count of neither version.
      if (auto same = doc.file->check_unchanged(); !same) return stop(doc, sink, same.error());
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

void run_background_index(const OpenDocument& document, const IndexSink& sink, IndexFrom from) { index_all(document, sink, from); }

bool spawn_background_index(OpenDocument document, IndexSink sink, IndexFrom from) {
  try {
    // The sink is captured first so that it is released last, after the document copy.
    std::thread([sink = std::move(sink), document = std::move(document), from] {
      try {
        run_background_index(document, sink, from);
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
