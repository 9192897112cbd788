#include "fileio/line_seek.h"

#include <cerrno>
#include <sched.h>

#include <algorithm>
#include <system_error>
#include <thread>

#include "fileio/detail/newline_scan.h"
#include "fileio/open_document.h"
#include "fileio/scan.h"

namespace quorlix::fileio {

namespace {

struct ChunkBounds {
  std::uint64_t start, end;
};

ChunkBounds chunk_bounds(const LineSeek& t, std::uint64_t map_len, std::uint64_t k) {
  const std::uint64_t s = std::min(t.file_len, t.base + k * t.chunk_size);
  const std::uint64_t e = std::min({map_len, t.file_len, s + t.chunk_size});
  return {std::min(s, e), e};
}

// A worker's read buffer: small, so that setting it up costs few page faults; even, so that
// UTF-16 pieces stay on units.
constexpr std::size_t kSeekReadBytes = 256 * 1024;

std::uint64_t count_bytes(const LineSeek& t, const std::uint8_t* p, std::size_t n) {
  switch (line_unit(t.encoding)) {
    case LineUnit::Byte: return count_newlines(p, n);
    case LineUnit::Utf16Le: return detail::count_newline_units(p, n, true);
    case LineUnit::Utf16Be: return detail::count_newline_units(p, n, false);
  }
  return 0;
}

// The LFs of chunk k, read through the file's descriptor piece by piece: counting takes no page
// faults on the map. Nothing when the file came up short.
std::optional<std::uint64_t> read_and_count_chunk(const LineSeek& t, const MappedFile& file, std::uint64_t k,
                                                  std::vector<std::uint8_t>& buffer) {
  const auto [s, e] = chunk_bounds(t, file.size(), k);
  std::uint64_t total = 0;
  for (std::uint64_t at = s; at < e; at += kSeekReadBytes) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kSeekReadBytes, e - at));
    if (!file.read(at, buffer.data(), n)) return std::nullopt;
    total += count_bytes(t, buffer.data(), n);
  }
  return total;
}

// Counts chunks [first, first + batch) on up to `threads` scoped workers, each over a run of
// consecutive chunks into its own slots with its own buffer. False when the file was truncated.
bool count_pass(const LineSeek& t, const MappedFile& file, std::vector<std::vector<std::uint8_t>>& buffers, std::uint64_t first,
                std::uint64_t batch, std::vector<std::uint64_t>& counts) {
  const std::uint64_t per = (batch + t.threads - 1) / t.threads;
  const std::size_t groups = static_cast<std::size_t>((batch + per - 1) / per);
  std::vector<char> ok(groups, 1);
  auto job = [&](std::size_t g) {
    const std::uint64_t lo = g * per, hi = std::min(batch, lo + per);
    for (std::uint64_t k = lo; k < hi; ++k) {
      auto c = read_and_count_chunk(t, file, first + k, buffers[g]);
      if (!c) {
        ok[g] = 0;
        return;
      }
      counts[k] = *c;
    }
  };
  {
    std::vector<std::jthread> workers;
    workers.reserve(groups);
    for (std::size_t g = 0; g < groups; ++g) {
      try {
        workers.emplace_back(job, g);
      } catch (const std::system_error&) {
        job(g);  // no thread to be had: this group is counted here instead
      }
    }
  }  // joins every worker of the pass
  return std::all_of(ok.begin(), ok.end(), [](char c) { return c != 0; });
}

// The start after the `nth` (1-based) LF of chunk k.
std::optional<std::uint64_t> nth_start_in_chunk(const LineSeek& t, ByteView bytes, std::uint64_t k, std::uint64_t nth) {
  const auto [s, e] = chunk_bounds(t, bytes.size, k);
  LineCursor cursor{bytes, s, e, line_unit(t.encoding)};
  std::optional<std::uint64_t> at;
  for (std::uint64_t i = 0; i < nth; ++i) {
    at = next_line_start(cursor);
    if (!at) return std::nullopt;
  }
  return at;
}

}  // namespace

unsigned seek_thread_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return std::min<unsigned>(static_cast<unsigned>(n), kMaxSeekThreads);
  }
  const unsigned hw = std::thread::hardware_concurrency();
  return hw == 0 ? kSeekThreadsUnknown : std::min(hw, kMaxSeekThreads);
}

LineSeek new_line_seek(std::uint64_t file_len, TextEncoding encoding) {
  LineSeek t;
  t.file_len = file_len;
  t.base = bom_len(encoding, file_len);
  t.threads = seek_thread_count();
  t.encoding = encoding;
  return t;
}

Result<std::optional<std::uint64_t>> seek_line_offset(LineSeek& t, const MappedFile& file, std::uint64_t target,
                                                      std::uint64_t count_until) {
  if (target == 0) return std::optional<std::uint64_t>{t.base};
  const ByteView bytes = file.bytes();
  // The chunks that start before count_until.
  const std::uint64_t before = count_until > t.base ? count_until - t.base : 0;
  const std::uint64_t chunks = std::min(t.chunk_count(), before / t.chunk_size + (before % t.chunk_size != 0));
  std::uint64_t per_thread = kFirstPassChunksPerThread;
  std::vector<std::uint64_t> counts;
  std::vector<std::vector<std::uint8_t>> buffers;
  while (t.line_counts.back() < target && t.line_counts.size() < chunks + 1) {
    if (buffers.empty()) buffers.assign(t.threads, std::vector<std::uint8_t>(kSeekReadBytes));  // counting is about to read
    const std::uint64_t first = t.line_counts.size() - 1;
    const std::uint64_t batch = std::min(chunks - first, per_thread * t.threads);
    counts.assign(static_cast<std::size_t>(batch), 0);
    if (!count_pass(t, file, buffers, first, batch, counts)) return std::unexpected(file.read_fault(EIO));
    for (std::uint64_t c : counts) t.line_counts.push_back(t.line_counts.back() + c);
    per_thread = std::min(per_thread * 2, kMaxChunksPerThread);
  }
  if (t.line_counts.back() < target) return std::optional<std::uint64_t>{};
  // The target-th LF lies in the chunk before the first checkpoint that reaches it.
  const auto j = static_cast<std::uint64_t>(std::lower_bound(t.line_counts.begin(), t.line_counts.end(), target) - t.line_counts.begin());
  const std::uint64_t chunk = j - 1;
  std::optional<std::uint64_t> found;
  const std::uint64_t nth = target - t.line_counts[static_cast<std::size_t>(chunk)];
  if (!guard_mapped_reads([&] { found = nth_start_in_chunk(t, bytes, chunk, nth); })) return std::unexpected(file.read_fault(EIO));
  return found;
}

Result<ByteRange> byte_range_for_lines(const OpenDocument& document, std::uint64_t start_line, std::uint64_t end_line,
                                       std::uint64_t max_bytes) {
  {
    auto state = document.state->lock(kIndexPoisoned);
    if (!state) return std::unexpected(state.error());
    const IndexState& s = **state;
    if (s.complete || end_line < s.index.total_lines) {
      const std::uint64_t start = line_start_offset(s.index, start_line).value_or(s.index.end);
      const std::uint64_t end = line_start_offset(s.index, end_line).value_or(s.index.end);
      return ByteRange{start, std::max(start, end)};
    }
  }
  return byte_range_beyond_index(document, start_line, end_line, max_bytes);
}

Result<ByteRange> byte_range_beyond_index(const OpenDocument& document, std::uint64_t start_line, std::uint64_t end_line,
                                          std::uint64_t max_bytes) {
  auto checkpoints = document.checkpoints->lock(kCheckpointsPoisoned);
  if (!checkpoints) return std::unexpected(checkpoints.error());
  std::optional<LineSeek>& slot = **checkpoints;
  const MappedFile& file = *document.file;
  const std::uint64_t length = file.size();
  if (!slot || slot->file_len != length || slot->encoding != document.encoding) slot = new_line_seek(length, document.encoding);
  LineSeek& table = *slot;
  {
    // Seed the checkpoints that the index already covers, so nothing is counted twice.
    auto state = document.state->lock(kIndexPoisoned);
    if (!state) return std::unexpected(state.error());
    const LineIndex& index = (*state)->index;
    const std::uint64_t limit = std::min(length, index.end);
    const std::uint64_t chunks = table.chunk_count();
    while (table.line_counts.size() < chunks + 1) {
      const std::uint64_t k = table.line_counts.size();
      const std::uint64_t boundary = std::min(table.file_len, table.base + k * table.chunk_size);
      if (boundary >= limit) break;
      table.line_counts.push_back(line_at_offset(index, boundary).value_or(0));
    }
  }
  auto start = seek_line_offset(table, file, start_line);
  if (!start) return std::unexpected(start.error());
  const std::uint64_t s = start->value_or(length);
  // A far end (a count of lines no file holds, or lines of gigabytes) is not counted to: a line
  // not found by then ends the range at the file's end, past the bound.
  const std::uint64_t until = length - std::min(s, length) > max_bytes ? s + max_bytes : length;
  auto end = seek_line_offset(table, file, end_line, until);
  if (!end) return std::unexpected(end.error());
  return ByteRange{s, std::max(s, end->value_or(length))};
}

}  // namespace quorlix::fileio
