#include "fileio/line_index.h"

#include <algorithm>
#include <limits>

#include "fileio/detail/mapped_guard.h"
#include "fileio/mapped_file.h"

namespace quorlix::fileio {

LineChunk::LineChunk(std::vector<std::uint64_t> offsets) {
  if (offsets.empty()) return;
  const std::uint64_t span = offsets.back() - offsets.front();
  if (span > std::numeric_limits<std::uint32_t>::max()) {
    wide_ = std::move(offsets);
    return;
  }
  base_ = offsets.front();
  rel_.resize(offsets.size());
  for (std::size_t i = 0; i < offsets.size(); ++i) rel_[i] = static_cast<std::uint32_t>(offsets[i] - base_);
}

LineChunk::LineChunk(std::uint64_t base, std::vector<std::uint32_t> rel) : base_(base), rel_(std::move(rel)) {}

std::size_t LineChunk::count_at_or_before(std::uint64_t offset) const {
  if (!wide_.empty()) return static_cast<std::size_t>(std::upper_bound(wide_.begin(), wide_.end(), offset) - wide_.begin());
  if (offset < base_) return 0;
  const std::uint64_t d = offset - base_;
  if (d > std::numeric_limits<std::uint32_t>::max()) return rel_.size();
  return static_cast<std::size_t>(std::upper_bound(rel_.begin(), rel_.end(), static_cast<std::uint32_t>(d)) - rel_.begin());
}

void LineChunk::pop_back() {
  if (!wide_.empty()) wide_.pop_back();
  else if (!rel_.empty()) rel_.pop_back();
}

void LineChunk::release_spare() {
  // Spare room a scan never wrote to is address space only, while shrinking copies the whole
  // chunk into fresh pages (and fresh pages are what costs most on some virtual machines).
  // So only a clearly oversized reservation is given back.
  auto trim = [](auto& v) {
    if (v.capacity() > v.size() + v.size() / 4 + 1024) v.shrink_to_fit();
  };
  trim(rel_);
  trim(wide_);
}

std::size_t LineChunk::memory_bytes() const {
  return rel_.capacity() * sizeof(std::uint32_t) + wide_.capacity() * sizeof(std::uint64_t) + sizeof(LineChunk);
}

void append_chunk(LineIndex& index, LineChunk chunk) {
  if (chunk.empty()) return;
  chunk.release_spare();
  index.chunk_first_lines.push_back(index.total_lines);
  index.total_lines += chunk.size();
  index.chunks.push_back(std::move(chunk));
}

void append_chunk(LineIndex& index, std::vector<std::uint64_t> offsets) { append_chunk(index, LineChunk(std::move(offsets))); }

void finish_line_index(LineIndex& index) {
  if (index.total_lines < 2 || index.chunks.empty()) return;
  if (index.chunks.back().back() < index.end) return;
  index.chunks.back().pop_back();
  index.total_lines -= 1;
  if (index.chunks.back().empty()) {
    index.chunks.pop_back();
    index.chunk_first_lines.pop_back();
  }
}

std::optional<std::uint64_t> line_start_offset(const LineIndex& index, std::uint64_t line) {
  if (line >= index.total_lines) return std::nullopt;
  // The last chunk whose first line is <= line.
  auto it = std::upper_bound(index.chunk_first_lines.begin(), index.chunk_first_lines.end(), line);
  const std::size_t c = static_cast<std::size_t>(it - index.chunk_first_lines.begin()) - 1;
  return index.chunks[c][static_cast<std::size_t>(line - index.chunk_first_lines[c])];
}

std::optional<std::uint64_t> line_at_offset(const LineIndex& index, std::uint64_t offset) {
  if (index.chunks.empty() || offset < index.chunks.front().front()) return std::nullopt;
  auto it = std::upper_bound(index.chunks.begin(), index.chunks.end(), offset,
                             [](std::uint64_t off, const LineChunk& c) { return off < c.front(); });
  const std::size_t c = static_cast<std::size_t>(it - index.chunks.begin()) - 1;
  return index.chunk_first_lines[c] + index.chunks[c].count_at_or_before(offset) - 1;
}

std::size_t line_index_memory(const LineIndex& index) {
  std::size_t total = index.chunk_first_lines.capacity() * sizeof(std::uint64_t);
  for (const auto& c : index.chunks) total += c.memory_bytes();
  return total;
}

namespace {

// Fills `starts` (owned by the caller, so that a guarded scan can be cut short safely) and
// says whether the scan reached the end.
bool scan_first_lines(ByteView bytes, std::uint64_t length, std::uint64_t n, TextEncoding encoding, std::vector<std::uint64_t>& starts) {
  const std::uint64_t b = bom_len(encoding, length);
  starts.push_back(b);
  LineCursor cursor{bytes, b, std::min<std::uint64_t>(length, bytes.size), line_unit(encoding)};
  for (std::uint64_t found = 0; found < n; ++found) {
    auto next = next_line_start(cursor);
    if (!next) return true;
    starts.push_back(*next);
  }
  return false;
}

FirstLines build_first_lines(std::vector<std::uint64_t> starts, std::uint64_t length, bool reached_end) {
  FirstLines out;
  const std::uint64_t last = starts.back();
  append_chunk(out.index, std::move(starts));
  if (reached_end) {
    out.index.end = length;
    finish_line_index(out.index);
    out.complete = true;
  } else {
    out.index.end = last;
  }
  return out;
}

std::size_t first_lines_reserve(std::uint64_t length, std::uint64_t n) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(length / 20 + 1, n) + 1);
}

}  // namespace

FirstLines index_first_lines(ByteView bytes, std::uint64_t length, std::uint64_t n, TextEncoding encoding) {
  std::vector<std::uint64_t> starts;
  starts.reserve(first_lines_reserve(length, n));
  const bool reached_end = scan_first_lines(bytes, length, n, encoding, starts);
  return build_first_lines(std::move(starts), length, reached_end);
}

std::expected<FirstLines, std::string> index_first_lines(const MappedFile& file, std::uint64_t n, TextEncoding encoding) {
  std::vector<std::uint64_t> starts;
  starts.reserve(first_lines_reserve(file.size(), n));
  bool reached_end = false;
  const ByteView bytes = file.bytes();
  const std::uint64_t length = file.size();
  if (!detail::guard_mapped_reads([&] { reached_end = scan_first_lines(bytes, length, n, encoding, starts); }))
    return std::unexpected(truncated_text(file.path()));
  return build_first_lines(std::move(starts), length, reached_end);
}

}  // namespace quorlix::fileio
