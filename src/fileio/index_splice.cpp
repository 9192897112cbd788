// Carrying a complete line index over a windowed save without rescanning the file.
#include "fileio/partial_save.h"

namespace quorlix::fileio {

namespace {

// The index is built in chunks of this many starts, as the indexer publishes them.
constexpr std::size_t kSpliceChunk = 1'048'576;

class IndexBuilder {
 public:
  explicit IndexBuilder(std::uint64_t end) { index_.end = end; }

  void push(std::uint64_t offset) {
    if (pending_.size() == kSpliceChunk) flush();
    if (pending_.empty()) pending_.reserve(kSpliceChunk);
    pending_.push_back(offset);
  }

  LineIndex finish() && {
    flush();
    finish_line_index(index_);
    return std::move(index_);
  }

 private:
  void flush() {
    if (!pending_.empty()) append_chunk(index_, std::move(pending_));
    pending_ = {};
  }
  LineIndex index_;
  std::vector<std::uint64_t> pending_;
};

// Calls fn(offset) for the starts of lines [a, b) of the index, chunk by chunk.
template <class Fn>
void for_line_starts(const LineIndex& index, std::uint64_t a, std::uint64_t b, Fn&& fn) {
  b = std::min(b, index.total_lines);
  for (std::size_t c = 0; c < index.chunks.size() && a < b; ++c) {
    const std::uint64_t first = index.chunk_first_lines[c];
    const std::uint64_t stop = first + index.chunks[c].size();
    if (stop <= a) continue;
    const LineChunk& chunk = index.chunks[c];
    for (std::uint64_t line = std::max(a, first); line < std::min(b, stop); ++line) fn(chunk[static_cast<std::size_t>(line - first)]);
    a = std::min(b, stop);
  }
}

}  // namespace

LineIndex splice_line_index(const LineIndex& old_index, std::uint64_t start, std::uint64_t end, ByteView region, TextEncoding encoding,
                            bool ends_lf) {
  const std::uint64_t length = old_index.end;
  const std::uint64_t first = line_start_offset(old_index, 0).value_or(0);
  const std::uint64_t new_length = length + start + region.size - end;
  IndexBuilder out(new_length);

  out.push(first);
  if (start >= first) {
    const std::uint64_t ls = line_at_offset(old_index, start).value_or(0);
    for_line_starts(old_index, 1, ls + 1, [&](std::uint64_t s) { out.push(s); });
  }
  // The window begins at the very end of a file ending with LF: the start there was dropped by
  // the final-LF rule of the old index, and now begins a line again.
  if (ends_lf && length > first && length <= start) out.push(length);

  LineCursor cursor{region, 0, region.size, line_unit(encoding)};
  while (auto q = next_line_start(cursor)) out.push(start + *q);

  if (const auto le = line_at_offset(old_index, end))
    for_line_starts(old_index, *le + 1, old_index.total_lines, [&](std::uint64_t s) { out.push(s - end + start + region.size); });
  // The empty line after the old final LF, dropped by the final-LF rule, moves with the tail.
  if (ends_lf && length > first && length > end) out.push(new_length);
  return std::move(out).finish();
}

}  // namespace quorlix::fileio
