#include "fileio/background_index.h"

#include <sys/mman.h>

#include <algorithm>
#include <limits>
#include <system_error>
#include <thread>

#include "fileio/detail/file_reader.h"
#include "fileio/detail/mapped_guard.h"
#include "fileio/detail/newline_scan.h"
#include "host/args.h"
#include "host/host.h"

namespace quorlix::fileio {

std::uint64_t background_chunk_size(std::uint64_t length) {
  const std::uint64_t c = std::max(length / kIndexChunksPerFile, kMinIndexChunk);
  return (c + 1) & ~std::uint64_t{1};
}

std::optional<std::uint64_t> publish_index_chunk(const SharedIndex& document, bool first, LineChunk starts, std::uint64_t chunk_end,
                                                 bool last) {
  auto state = document.state->lock(kIndexPoisoned);
  if (!state) return std::nullopt;  // an internal failure elsewhere: this indexer just stops
  // Read again under the lock: a cancel set before this point keeps the chunk out.
  if (document.cancel->load()) return std::nullopt;
  IndexState& s = **state;
  if (first) {
    LineIndex fresh;
    append_chunk(fresh, std::move(starts));
    fresh.end = chunk_end;
    s.index = std::move(fresh);
  } else {
    append_chunk(s.index, std::move(starts));
    s.index.end = chunk_end;
  }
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

// The starts of one chunk [pos, e), scanned in slices with a cancel check between them.
// Narrow: 32-bit distances from pos; a chunk of 4 GiB or more (files past 80 GiB) goes wide.
// Slices are read into `buffer` when a reader is at hand, else straight from the map.
template <class Offset>
bool scan_chunk(const SharedIndex& doc, const detail::FileReader* reader, std::vector<std::uint8_t>& buffer, std::uint64_t pos,
                std::uint64_t e, bool first, std::vector<Offset>& out) {
  const ByteView bytes = doc.file->bytes();
  const LineUnit unit = line_unit(doc.encoding);
  const Offset origin_base = std::is_same_v<Offset, std::uint64_t> ? static_cast<Offset>(pos) : 0;
  if (first) out.push_back(origin_base);
  for (std::uint64_t s = pos; s < e; s += kCancelCheckBytes) {
    if (doc.cancel->load(std::memory_order_relaxed)) return false;
    const std::size_t n = static_cast<std::size_t>(std::min(kCancelCheckBytes, e - s));
    const Offset origin = static_cast<Offset>(origin_base + (s - pos));
    auto collect = [&](const std::uint8_t* p) {
      if (unit == LineUnit::Byte) detail::collect_line_starts(p, n, origin, out);
      else detail::collect_unit_line_starts(p, n, origin, unit == LineUnit::Utf16Le, out);
    };
    if (reader) {
      if (!reader->read(s, buffer.data(), n)) return false;  // truncated: stop quietly
      collect(buffer.data());
    } else if (!detail::guard_mapped_reads([&] { collect(bytes.data + s); })) {
      return false;  // truncated under the map: stop quietly
    }
  }
  return true;
}

template <class Offset>
LineChunk make_chunk(std::uint64_t pos, std::vector<Offset>&& starts) {
  if constexpr (std::is_same_v<Offset, std::uint64_t>) return LineChunk(std::move(starts));
  else return LineChunk(pos, std::move(starts));
}

template <class Offset>
void index_all(const SharedIndex& doc, const std::string& key, const IndexEventSink& emit) {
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
  std::vector<std::uint8_t> buffer(reader ? kCancelCheckBytes : 0);
  if (!reader && length > 0) ::madvise(const_cast<std::uint8_t*>(doc.file->bytes().data), length, MADV_SEQUENTIAL);
  while (true) {
    const std::uint64_t e = std::min(pos + c, length);
    std::vector<Offset> starts;
    starts.reserve(expected + expected / 8 + 16);
    advise_huge_pages(starts.data(), starts.capacity() * sizeof(Offset));
    if (!scan_chunk(doc, reader ? &*reader : nullptr, buffer, pos, e, first, starts)) return;
    expected = starts.size();
    const bool last = pos + c >= length;
    auto total = publish_index_chunk(doc, first, make_chunk(pos, std::move(starts)), last ? length : e, last);
    if (!total) return;
    if (last) {
      emit("line-index-complete", nlohmann::ordered_json{{"path", key}, {"lineCount", *total}});
      return;
    }
    const float percent = static_cast<float>(e) / static_cast<float>(length) * 100.0f;
    emit("line-index-progress", nlohmann::ordered_json{{"path", key},
                                               {"linesIndexed", *total},
                                               {"bytesScanned", e},
                                               {"totalBytes", length},
                                               {"percent", host::json_float32(percent)}});
    if (doc.cancel->load()) return;
    pos = e;
    first = false;
  }
}

}  // namespace

void run_background_index(const SharedIndex& document, const std::string& key, const IndexEventSink& emit) {
  const ByteView bytes = document.file->bytes();
  // A chunk's starts lie within (pos, pos + c], so 32-bit distances hold unless c is 4 GiB.
  if (background_chunk_size(bytes.size) < std::numeric_limits<std::uint32_t>::max())
    index_all<std::uint32_t>(document, key, emit);
  else
    index_all<std::uint64_t>(document, key, emit);
}

bool spawn_background_index(host::Host& host, std::string key, SharedIndex document) {
  try {
    // The activity is captured first so that it is released last, after the document copy.
    std::thread([activity = host.activity(), &host, key = std::move(key), document = std::move(document)] {
      try {
        run_background_index(document, key, [&host](std::string_view event, nlohmann::ordered_json payload) {
          host.emit_all(event, std::move(payload));
        });
      } catch (...) {
        // Out of memory while indexing: the document stays usable through the line seek.
      }
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace quorlix::fileio
