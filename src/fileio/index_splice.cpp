// Carrying a complete line index over a windowed save without rescanning the file.
#include "fileio/partial_save.h"

#include <algorithm>

namespace quorlix::fileio {

namespace {

// Starts the splice itself finds are gathered in runs of at most this many.
constexpr std::size_t kSpliceChunk = 1'048'576;

// The new index, run by run: the old index's runs before and after the window are shared
// (the ones after it moved by the size change, which touches no start), so carrying over the
// index of a file of gigabytes costs about what the window itself holds.
class IndexBuilder {
 public:
  explicit IndexBuilder(std::uint64_t end) { index_.end = end; }

  void push(std::uint64_t offset) {
    if (pending_.size() == kSpliceChunk) flush();
    pending_.push_back(offset);
  }

  // Lines [a, b) of `old`, each start moved by `shift`.
  void share(const LineIndex& old, std::uint64_t a, std::uint64_t b, std::int64_t shift) {
    b = std::min(b, old.total_lines);
    if (a >= b) return;
    flush();
    auto it = std::upper_bound(old.chunk_first_lines.begin(), old.chunk_first_lines.end(), a);
    for (std::size_t c = static_cast<std::size_t>(it - old.chunk_first_lines.begin()) - 1; c < old.chunks.size() && a < b; ++c) {
      const std::uint64_t first = old.chunk_first_lines[c];
      const std::uint64_t stop = std::min(b, first + old.chunks[c].size());
      append_chunk(index_, old.chunks[c].slice(static_cast<std::size_t>(a - first), static_cast<std::size_t>(stop - first), shift));
      a = stop;
    }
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
    out.share(old_index, 1, ls + 1, 0);
  }
  // The window begins at the very end of a file ending with LF: the start there was dropped by
  // the final-LF rule of the old index, and now begins a line again.
  if (ends_lf && length > first && length <= start) out.push(length);

  LineCursor cursor{region, 0, region.size, line_unit(encoding)};
  while (auto q = next_line_start(cursor)) out.push(start + *q);

  if (const auto le = line_at_offset(old_index, end))
    out.share(old_index, *le + 1, old_index.total_lines, static_cast<std::int64_t>(start + region.size) - static_cast<std::int64_t>(end));
  // The empty line after the old final LF, dropped by the final-LF rule, moves with the tail.
  if (ends_lf && length > first && length > end) out.push(new_length);
  return std::move(out).finish();
}

}  // namespace quorlix::fileio
