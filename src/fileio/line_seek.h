// Finding any line of a document without waiting for its index: per-document checkpoints of
// LF counts at 1 MiB boundaries, extended on demand by counting many chunks at once on scoped
// worker threads, then one chunk scanned for the exact line start.
//
// The table is seeded from what the line index already covers (nothing is counted twice) and
// persists between requests, so that seeks nearby cost one binary search and one 1 MiB scan.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"
#include "fileio/encoding.h"

namespace quorlix::fileio {

class MappedFile;
struct OpenDocument;

inline constexpr std::uint64_t kSeekChunkSize = 1'048'576;  // even, so UTF-16 chunks start on units
inline constexpr unsigned kMaxSeekThreads = 8;
inline constexpr unsigned kSeekThreadsUnknown = 4;
// Chunks per worker in a pass: starts small (a seek just past the index counts little) and
// doubles up to 64 MiB per worker (a seek to the end of gigabytes needs few passes).
inline constexpr std::uint64_t kFirstPassChunksPerThread = 2;
inline constexpr std::uint64_t kMaxChunksPerThread = 64;

// The checkpoints of one document, under its checkpoint lock.
struct LineSeek {
  // Entry k: LFs (in the encoding's unit) in [base, min(file_len, base + k * chunk_size)).
  // Starts as {0}; only grows.
  std::vector<std::uint64_t> line_counts{0};
  std::uint64_t file_len = 0;
  std::uint64_t base = 0;  // the BOM length clipped to file_len
  std::uint64_t chunk_size = kSeekChunkSize;
  unsigned threads = kSeekThreadsUnknown;
  TextEncoding encoding = TextEncoding::Utf8;

  [[nodiscard]] std::uint64_t chunk_count() const { return (file_len - base + chunk_size - 1) / chunk_size; }
};

// The CPUs this process may run on, at most 8; 4 when the system cannot tell.
[[nodiscard]] unsigned seek_thread_count();
[[nodiscard]] LineSeek new_line_seek(std::uint64_t file_len, TextEncoding encoding);

// The start offset of `line` (0 gives base), extending line_counts as needed; nothing when the
// file has fewer lines. Counting stops at the chunk that holds offset `count_until`: a line
// beyond it gives nothing too. Fails with truncated_text when the file was shortened under the map.
[[nodiscard]] Result<std::optional<std::uint64_t>> seek_line_offset(LineSeek& table, const MappedFile& file, std::uint64_t line,
                                                                    std::uint64_t count_until = UINT64_MAX);

using ByteRange = std::pair<std::uint64_t, std::uint64_t>;

// The bytes [start, end) of lines [start_line, end_line) of a document, start <= end: from its
// line index where that covers the lines, from its checkpoints otherwise. Lines past the end
// give an empty range at the file's end. The end is sought no further than `max_bytes` past the
// start: when it lies beyond, the range ends somewhere past start + max_bytes, which a caller
// with that bound cuts anyway. Call with no lock held; takes the checkpoint lock, then the index
// lock inside it. Fails with the poisoned-lock texts or truncated_text.
[[nodiscard]] Result<ByteRange> byte_range_for_lines(const OpenDocument& document, std::uint64_t start_line, std::uint64_t end_line,
                                                     std::uint64_t max_bytes = UINT64_MAX);
// The checkpoint path of the above, for an incomplete index and end_line >= its total_lines.
[[nodiscard]] Result<ByteRange> byte_range_beyond_index(const OpenDocument& document, std::uint64_t start_line, std::uint64_t end_line,
                                                        std::uint64_t max_bytes = UINT64_MAX);

}  // namespace quorlix::fileio
