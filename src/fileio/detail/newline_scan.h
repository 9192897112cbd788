// File: detail/newline_scan.h
// Vector scans for byte 0A over raw bytes: counting, and collecting the line start after each
// one. The AVX2 paths are chosen at run time; other machines use memchr. Private to the engine.
//
// These only read `data`: callers that read a memory map run them under a mapped-read guard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorlix::fileio::detail {

// The number of 0A bytes in data[0, n).
[[nodiscard]] std::uint64_t count_newlines(const std::uint8_t* data, std::size_t n);

// For every 0A at data[i], i in [0, n): pushes `origin + i + 1` (the line start after it).
// `origin` is where data sits relative to whatever the offsets are measured from.
void collect_line_starts(const std::uint8_t* data, std::size_t n, std::uint32_t origin, std::vector<std::uint32_t>& out);
void collect_line_starts(const std::uint8_t* data, std::size_t n, std::uint64_t origin, std::vector<std::uint64_t>& out);

// The same for UTF-16 LF units (0A 00 little-endian, 00 0A big-endian) at even offsets of
// data; a lone last byte is ignored. Pushes `origin + i + 2` for a unit at data[i].
[[nodiscard]] std::uint64_t count_newline_units(const std::uint8_t* data, std::size_t n, bool little);
void collect_unit_line_starts(const std::uint8_t* data, std::size_t n, std::uint32_t origin, bool little, std::vector<std::uint32_t>& out);
void collect_unit_line_starts(const std::uint8_t* data, std::size_t n, std::uint64_t origin, bool little, std::vector<std::uint64_t>& out);

}  // namespace quorlix::fileio::detail
