// Vector scans for byte 0A over raw bytes: collecting the line start after each one (the count
// alone is count_newlines, in scan.h). The AVX2 paths are chosen at run time; other machines
// use memchr. Private to the engine.
//
// These only read `data`: callers that read a memory map run them under a mapped-read guard.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorlix::fileio::detail {

// Slots a collecting scan may write past its last start: out must have room for
// collect_room(n, unit bytes) slots.
inline constexpr std::size_t kCollectOverhang = 8;
[[nodiscard]] constexpr std::size_t collect_room(std::size_t n, std::size_t unit_bytes) { return n / unit_bytes + kCollectOverhang; }

// For every 0A at data[i], i in [0, n): writes `origin + i + 1` (the line start after it) to
// the next slot of out, and gives how many it wrote. `origin` is where data sits relative to
// whatever the offsets are measured from (Offset: 32 or 64 bits).
template <class Offset>
[[nodiscard]] std::size_t collect_line_starts(const std::uint8_t* data, std::size_t n, Offset origin, Offset* out);

// The same for UTF-16 LF units (0A 00 little-endian, 00 0A big-endian) at even offsets of
// data; a lone last byte is ignored. Writes `origin + i + 2` for a unit at data[i].
[[nodiscard]] std::uint64_t count_newline_units(const std::uint8_t* data, std::size_t n, bool little);
template <class Offset>
[[nodiscard]] std::size_t collect_unit_line_starts(const std::uint8_t* data, std::size_t n, Offset origin, bool little, Offset* out);

}  // namespace quorlix::fileio::detail
