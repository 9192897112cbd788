#include "fileio/line_index.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "fileio/detail/file_reader.h"
#include "fileio/detail/mapped_guard.h"
#include "fileio/mapped_file.h"

namespace quorlix::fileio {

namespace {

// Spare room a scan never wrote to is address space only, while shrinking copies the whole
// list into fresh pages (and fresh pages are what costs most on some virtual machines). So
// only a clearly oversized reservation is given back: a scan keeps room for a piece of 64 KiB
// of line feeds beyond its guess.
template <class T>
void release_spare(StartList<T>& v) {
  if (v.capacity() > v.size() + v.size() / 2 + 128 * 1024) v.shrink_to_fit();
}

}  // namespace

LineChunk::LineChunk(std::vector<std::uint64_t> offsets) {
  if (offsets.empty()) return;
  const std::uint64_t base = offsets.front();
  if (offsets.back() - base > std::numeric_limits<std::uint32_t>::max()) {
    StartList<std::uint64_t> rel(offsets.size());
    for (std::size_t i = 0; i < offsets.size(); ++i) rel[i] = offsets[i] - base;
    *this = LineChunk(base, std::move(rel));
    return;
  }
  StartList<std::uint32_t> rel(offsets.size());
  for (std::size_t i = 0; i < offsets.size(); ++i) rel[i] = static_cast<std::uint32_t>(offsets[i] - base);
  *this = LineChunk(base, std::move(rel));
}

LineChunk::LineChunk(std::uint64_t base, StartList<std::uint32_t> rel) : base_(base), size_(rel.size()) {
  if (rel.empty()) return;
  release_spare(rel);
  narrow_list_ = std::make_shared<const StartList<std::uint32_t>>(std::move(rel));
  rel_ = narrow_list_->data();
}

LineChunk::LineChunk(std::uint64_t base, StartList<std::uint64_t> rel) : base_(base), size_(rel.size()) {
  if (rel.empty()) return;
  release_spare(rel);
  wide_list_ = std::make_shared<const StartList<std::uint64_t>>(std::move(rel));
  wide_ = wide_list_->data();
}

std::size_t LineChunk::count_at_or_before(std::uint64_t offset) const {
  if (size_ == 0 || offset < front()) return 0;
  // offset - base is at least the first distance, even when the base wrapped below zero.
  const std::uint64_t d = offset - base_;
  if (wide_) return static_cast<std::size_t>(std::upper_bound(wide_, wide_ + size_, d) - wide_);
  if (d > std::numeric_limits<std::uint32_t>::max()) return size_;
  return static_cast<std::size_t>(std::upper_bound(rel_, rel_ + size_, static_cast<std::uint32_t>(d)) - rel_);
}

LineChunk LineChunk::slice(std::size_t from, std::size_t to, std::int64_t shift) const {
  LineChunk out = *this;
  to = std::min(to, size_);
  from = std::min(from, to);
  out.base_ = base_ + static_cast<std::uint64_t>(shift);
  out.size_ = to - from;
  if (rel_) out.rel_ = rel_ + from;
  if (wide_) out.wide_ = wide_ + from;
  return out;
}

const void* LineChunk::storage() const {
  if (narrow_list_) return narrow_list_.get();
  return wide_list_.get();
}

std::size_t LineChunk::memory_bytes() const {
  const std::size_t narrow = narrow_list_ ? narrow_list_->capacity() * sizeof(std::uint32_t) : 0;
  const std::size_t wide = wide_list_ ? wide_list_->capacity() * sizeof(std::uint64_t) : 0;
  return narrow + wide + sizeof(LineChunk);
}

void append_chunk(LineIndex& index, LineChunk chunk) {
  if (chunk.empty()) return;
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
  std::unordered_set<const void*> counted;  // chunks that share a list count it once
  for (const auto& c : index.chunks) total += counted.insert(c.storage()).second ? c.memory_bytes() : sizeof(LineChunk);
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

// A scan that ran out at `scanned`, short of the file's end, before finding n line breaks.
FirstLines build_head_lines(std::vector<std::uint64_t> starts, std::uint64_t scanned) {
  FirstLines out;
  append_chunk(out.index, std::move(starts));
  out.index.end = scanned;
  return out;
}

// The first read of a head: 2,000 lines of up to 64 characters.
constexpr std::uint64_t kFirstLinesRead = 128 * 1024;
constexpr std::uint64_t kFirstLinesReadLimit = kFirstLinesHead;

// A guess of at most a full head's lines: both the count asked for and the length may be far
// beyond what the scan finds (a request names any count; a sparse file has any length).
std::size_t first_lines_reserve(std::uint64_t length, std::uint64_t n) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(std::min(length, kFirstLinesReadLimit) / 20 + 1, n) + 1);
}

}  // namespace

FirstLines index_first_lines(ByteView bytes, std::uint64_t length, std::uint64_t n, TextEncoding encoding) {
  std::vector<std::uint64_t> starts;
  starts.reserve(first_lines_reserve(length, n));
  const bool reached_end = scan_first_lines(bytes, length, n, encoding, starts);
  return build_first_lines(std::move(starts), length, reached_end);
}

namespace {

// The scan of a mapped file stops at `limit` bytes.
std::expected<FirstLines, std::string> index_mapped_lines(const MappedFile& file, std::uint64_t n, TextEncoding encoding,
                                                          std::uint64_t limit) {
  const std::uint64_t length = file.size();
  const std::uint64_t span = std::min(length, limit);
  std::vector<std::uint64_t> starts;
  starts.reserve(first_lines_reserve(span, n));
  // Through read calls when the path still names this file: opening then takes no page faults
  // on the map (on some virtual machines they cost more than the whole scan). A head too short
  // for n lines is read again four times as long, up to a few mebibytes; longer heads (with no
  // limit at the head) are scanned in the map rather than copied.
  if (auto reader = detail::FileReader::open_same(file)) {
    Bytes head;
    for (std::uint64_t have = std::min(span, kFirstLinesRead); have <= kFirstLinesReadLimit; have = std::min(span, have * 4)) {
      const std::size_t read = head.size();
      head.resize(static_cast<std::size_t>(have));  // only the new part is read
      if (have > read && !reader->read(read, head.data() + read, head.size() - read)) return std::unexpected(truncated_text(file.path()));
      starts.clear();
      const bool reached_end = scan_first_lines(ByteView(head), have, n, encoding, starts);
      if (!reached_end || have == length) return build_first_lines(std::move(starts), length, reached_end);
      if (have == span) return build_head_lines(std::move(starts), span);
    }
    starts.clear();
  }
  bool reached_end = false;
  const ByteView whole = file.bytes();
  const ByteView bytes = whole.sub(0, static_cast<std::size_t>(std::min<std::uint64_t>(whole.size, span)));
  if (!detail::guard_mapped_reads([&] { reached_end = scan_first_lines(bytes, length, n, encoding, starts); }))
    return std::unexpected(truncated_text(file.path()));
  if (reached_end && span < length) return build_head_lines(std::move(starts), span);
  return build_first_lines(std::move(starts), length, reached_end);
}

}  // namespace

std::expected<FirstLines, std::string> index_first_lines(const MappedFile& file, std::uint64_t n, TextEncoding encoding) {
  return index_mapped_lines(file, n, encoding, std::numeric_limits<std::uint64_t>::max());
}

std::expected<FirstLines, std::string> index_head_lines(const MappedFile& file, std::uint64_t n, TextEncoding encoding) {
  return index_mapped_lines(file, n, encoding, kFirstLinesHead);
}

}  // namespace quorlix::fileio
