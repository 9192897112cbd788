#include "fileio/background_index.h"

#include <sys/mman.h>

#include <algorithm>
#include <limits>
#include <system_error>
#include <thread>

#include "fileio/detail/file_reader.h"
#include "fileio/detail/mapped_guard.h"
#include "fileio/detail/newline_scan.h"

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

// A chunk's starts fill tens of megabytes of fresh memory, and first touches of small pages cost
// more than the newline scan itself; asking for huge pages (where the system hands them out on
// request) cuts those faults by a factor of 512. Only the whole 2 MiB pages inside the buffer are
// advised, and a refusal changes nothing.
void advise_huge_pages(void* data, std::size_t bytes) {
  constexpr std::uintptr_t kHuge = 2u << 20;
  auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Scanned in pieces of this size, each written straight into the list's spare room.
constexpr std::size_t kCollectPiece = 64 * 1024;

#ifdef MADV_POPULATE_WRITE
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr int kPopulateWrite = 23;  // the value Linux gives it since 5.14
#endif

// Appends starts to a list, entering its pages in requests of at least 64 KiB ahead of the
// scan: on some virtual machines that halves what touching fresh memory page by page costs, and
// the starts of an index are nearly all fresh memory. The room entered ahead follows what the
// last piece found, so little is entered that is never written. Older systems refuse the
// request and the pages fault in as they are written.
template <class Offset>
class StartWriter {
 public:
  explicit StartWriter(StartList<Offset>& out) : out_(out) {}

  // The starts after the LFs in data[0, n) (file offset `at`), relative to `base`.
  void collect(const std::uint8_t* data, std::size_t n, std::uint64_t at, std::uint64_t base, LineUnit unit) {
    const std::size_t unit_bytes = unit == LineUnit::Byte ? 1 : 2;
    for (std::size_t off = 0; off < n; off += kCollectPiece) {
      const std::size_t m = std::min(kCollectPiece, n - off);
      const std::size_t k = out_.size();
      make_room(detail::collect_room(m, unit_bytes));
      const auto origin = static_cast<Offset>(at + off - base);
      last_found_ = unit == LineUnit::Byte
                        ? detail::collect_line_starts(data + off, m, origin, out_.data() + k)
                        : detail::collect_unit_line_starts(data + off, m, origin, unit == LineUnit::Utf16Le, out_.data() + k);
      out_.resize(k + last_found_);
    }
  }

 private:
  void make_room(std::size_t room) {
    const std::size_t k = out_.size();
    out_.resize(k + room);  // slots are not written by the resize
    if (out_.data() != data_) {
      data_ = out_.data();
      entered_ = k;
    }
    const std::size_t want = std::min(out_.capacity(), k + 2 * last_found_ + 1024);
    if (want <= entered_) return;
    constexpr std::uintptr_t kPage = 4096;
    auto from = reinterpret_cast<std::uintptr_t>(data_ + entered_) & ~(kPage - 1);
    auto to = (reinterpret_cast<std::uintptr_t>(data_ + want) + 64 * 1024 - 1) & ~(std::uintptr_t{64 * 1024} - 1);
    to = std::min(to, reinterpret_cast<std::uintptr_t>(data_ + out_.capacity()) & ~(kPage - 1));
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, kPopulateWrite);
    entered_ = std::max(want, static_cast<std::size_t>((to - reinterpret_cast<std::uintptr_t>(data_)) / sizeof(Offset)));
  }

  StartList<Offset>& out_;
  const Offset* data_ = nullptr;
  std::size_t entered_ = 0;     // slots below this have their pages entered
  std::size_t last_found_ = 0;  // starts the last piece held
};

// One part of a chunk: its bytes [lo, hi) and the starts found there, relative to `base`.
template <class Offset>
struct Part {
  std::uint64_t lo = 0, hi = 0;
  StartList<Offset> starts;
  bool ok = true;
};

// Scans one part in slices with a cancel check between them. Slices are read into a buffer
// of the part's own when a reader is at hand, else straight from the map; a truncated file
// fails the part quietly.
template <class Offset>
void scan_part(const OpenDocument& doc, const detail::FileReader* reader, std::vector<std::uint8_t>& buffer, std::uint64_t base,
               Part<Offset>& part) {
  const ByteView bytes = doc.file->bytes();
  const LineUnit unit = line_unit(doc.encoding);
  StartWriter<Offset> writer(part.starts);
  for (std::uint64_t s = part.lo; s < part.hi; s += kCancelCheckBytes) {
    if (doc.cancel->load(std::memory_order_relaxed)) {
      part.ok = false;
      return;
    }
    const std::size_t n = static_cast<std::size_t>(std::min(kCancelCheckBytes, part.hi - s));
    if (reader) {
      if (!reader->read(s, buffer.data(), n)) {
        part.ok = false;
        return;
      }
      writer.collect(buffer.data(), n, s, base, unit);
    } else if (!detail::guard_mapped_reads([&] { writer.collect(bytes.data + s, n, s, base, unit); })) {
      part.ok = false;
      return;
    }
  }
}

// The starts of chunk [pos, e) as runs based at pos, in order. The chunk is cut into parts on
// slice boundaries (even, so UTF-16 stays on units) and the parts are scanned side by side on
// scoped workers: copying from the page cache and touching fresh memory for the starts both
// go faster on several cores. Nothing when cancelled or truncated.
template <class Offset>
std::optional<std::vector<LineChunk>> scan_chunk(const OpenDocument& doc, const detail::FileReader* reader,
                                                 std::vector<std::vector<std::uint8_t>>& buffers, std::uint64_t pos, std::uint64_t e,
                                                 bool first, std::size_t expected) {
  const std::uint64_t slices = (e - pos + kCancelCheckBytes - 1) / kCancelCheckBytes;
  const std::uint64_t count = std::max<std::uint64_t>(1, std::min<std::uint64_t>(buffers.size(), slices));
  const std::uint64_t per = (slices + count - 1) / count * kCancelCheckBytes;
  std::vector<Part<Offset>> parts(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    parts[i].lo = std::min(e, pos + i * per);
    parts[i].hi = std::min(e, parts[i].lo + per);
    parts[i].starts.reserve(expected / parts.size() + expected / parts.size() / 8 + kCollectPiece + 16);
    advise_huge_pages(parts[i].starts.data(), parts[i].starts.capacity() * sizeof(Offset));
  }
  if (first) parts[0].starts.push_back(0);
  {
    std::vector<std::jthread> workers;
    for (std::size_t i = 1; i < parts.size(); ++i) {
      try {
        workers.emplace_back([&, i] { scan_part(doc, reader, buffers[i], pos, parts[i]); });
      } catch (const std::system_error&) {
        scan_part(doc, reader, buffers[i], pos, parts[i]);  // no thread to be had: scanned here instead
      }
    }
    scan_part(doc, reader, buffers[0], pos, parts[0]);
  }  // joins the workers
  std::vector<LineChunk> runs;
  for (auto& part : parts) {
    if (!part.ok) return std::nullopt;
    if (!part.starts.empty()) runs.emplace_back(pos, std::move(part.starts));
  }
  return runs;
}

// The end of an indexer that publishes no more: quiet when cancelled, else `reason` goes to the
// sink.
void stop(const OpenDocument& doc, const IndexSink& sink, const std::string& reason) {
  if (doc.cancel->load() || !sink.stopped) return;
  sink.stopped(reason);
}

template <class Offset>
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
  const auto reader = detail::FileReader::open_same(*doc.file);
  if (!reader && length > 0) ::madvise(const_cast<std::uint8_t*>(doc.file->bytes().data), length, MADV_SEQUENTIAL);
  // One read buffer per scanning thread, kept from chunk to chunk.
  std::vector<std::vector<std::uint8_t>> buffers(index_scan_threads());
  if (reader)
    for (auto& buffer : buffers) buffer.resize(kCancelCheckBytes);
  while (true) {
    const std::uint64_t e = std::min(pos + c, length);
    auto runs = scan_chunk<Offset>(doc, reader ? &*reader : nullptr, buffers, pos, e, first, expected);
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

void run_background_index(const OpenDocument& document, const IndexSink& sink) {
  const ByteView bytes = document.file->bytes();
  // A chunk's starts lie within (pos, pos + c], so 32-bit distances hold unless c is 4 GiB.
  if (background_chunk_size(bytes.size) < std::numeric_limits<std::uint32_t>::max())
    index_all<std::uint32_t>(document, sink);
  else
    index_all<std::uint64_t>(document, sink);
}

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
