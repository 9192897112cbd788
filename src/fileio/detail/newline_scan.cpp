#include "fileio/detail/newline_scan.h"

#include <immintrin.h>

#include <cstring>

#include "fileio/scan.h"

namespace quorlix::fileio::detail {

namespace {

bool have_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

__attribute__((target("avx2"))) std::uint64_t count_avx2(const std::uint8_t* p, std::size_t n) {
  const __m256i nl = _mm256_set1_epi8('\n');
  std::uint64_t total = 0;
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
    std::uint64_t m = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, nl))) |
                      (static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, nl)))) << 32);
    total += static_cast<std::uint64_t>(__builtin_popcountll(m));
  }
  for (; i < n; ++i) total += p[i] == '\n';
  return total;
}

// Writes the starts of one 64-byte block's mask. Slots are written four at a time whatever the
// count, and the second four only for a block with more than four starts, so that the branches
// follow the kind of text rather than each block: lines of text rarely put five starts in a
// block, a file of very short lines nearly always does. The four slots cost about two thirds of
// eight on text lines, and the same on lines of a few bytes. The caller leaves room for the
// overhang of eight.
template <class Offset>
inline void emit_four(std::uint64_t& m, Offset block, Offset* out) {
  for (int j = 0; j < 4; ++j) {
    out[j] = static_cast<Offset>(block + static_cast<Offset>(__builtin_ctzll(m | (1ULL << 63))));
    m &= m - 1;
  }
}

template <class Offset>
inline std::size_t emit_block(std::uint64_t m, Offset block, Offset* out) {
  const std::size_t count = static_cast<std::size_t>(__builtin_popcountll(m));
  emit_four(m, block, out);
  if (count <= 4) return count;
  emit_four(m, block, out + 4);
  for (std::size_t j = 8; j < count; ++j) {
    out[j] = static_cast<Offset>(block + static_cast<Offset>(__builtin_ctzll(m)));
    m &= m - 1;
  }
  return count;
}

template <class Offset>
__attribute__((target("avx2"))) std::size_t collect_avx2(const std::uint8_t* p, std::size_t n, Offset origin, Offset* out) {
  const __m256i nl = _mm256_set1_epi8('\n');
  std::size_t k = 0;
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
    std::uint64_t m = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, nl))) |
                      (static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, nl)))) << 32);
    k += emit_block(m, static_cast<Offset>(origin + i + 1), out + k);
  }
  for (; i < n; ++i)
    if (p[i] == '\n') out[k++] = static_cast<Offset>(origin + i + 1);
  return k;
}

template <class Offset>
std::size_t collect_memchr(const std::uint8_t* p, std::size_t n, Offset origin, Offset* out) {
  std::size_t k = 0;
  std::size_t i = 0;
  while (i < n) {
    const void* hit = std::memchr(p + i, '\n', n - i);
    if (!hit) break;
    i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - p) + 1;
    out[k++] = static_cast<Offset>(origin + i);
  }
  return k;
}

bool is_lf_unit(const std::uint8_t* p, bool little) { return little ? (p[0] == 0x0A && p[1] == 0) : (p[0] == 0 && p[1] == 0x0A); }

// x86 reads memory little-endian: an LE LF unit loads as 0x000A, a BE one as 0x0A00. A match
// sets both bits of its unit in the byte mask; the low one marks the unit's first byte.
constexpr std::uint64_t kUnitBits = 0x5555555555555555ULL;

__attribute__((target("avx2"))) std::uint64_t unit_mask64(const std::uint8_t* p, __m256i lf) {
  __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  return (static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(a, lf))) |
          (static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(b, lf)))) << 32)) &
         kUnitBits;
}

__attribute__((target("avx2"))) std::uint64_t count_units_avx2(const std::uint8_t* p, std::size_t n, bool little) {
  const __m256i lf = _mm256_set1_epi16(little ? 0x000A : 0x0A00);
  std::uint64_t total = 0;
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) total += static_cast<std::uint64_t>(__builtin_popcountll(unit_mask64(p + i, lf)));
  for (; i + 2 <= n; i += 2) total += is_lf_unit(p + i, little);
  return total;
}

template <class Offset>
__attribute__((target("avx2"))) std::size_t collect_units_avx2(const std::uint8_t* p, std::size_t n, Offset origin, bool little,
                                                               Offset* out) {
  const __m256i lf = _mm256_set1_epi16(little ? 0x000A : 0x0A00);
  std::size_t k = 0;
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) k += emit_block(unit_mask64(p + i, lf), static_cast<Offset>(origin + i + 2), out + k);
  for (; i + 2 <= n; i += 2)
    if (is_lf_unit(p + i, little)) out[k++] = static_cast<Offset>(origin + i + 2);
  return k;
}

template <class Offset>
std::size_t collect_units_scalar(const std::uint8_t* p, std::size_t n, Offset origin, bool little, Offset* out) {
  std::size_t k = 0;
  for (std::size_t i = 0; i + 2 <= n; i += 2)
    if (is_lf_unit(p + i, little)) out[k++] = static_cast<Offset>(origin + i + 2);
  return k;
}

}  // namespace

}  // namespace quorlix::fileio::detail

namespace quorlix::fileio {

std::uint64_t count_newlines(const std::uint8_t* data, std::size_t n) {
  if (detail::have_avx2()) return detail::count_avx2(data, n);
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < n; ++i) total += data[i] == '\n';
  return total;
}

}  // namespace quorlix::fileio

namespace quorlix::fileio::detail {

template <class Offset>
std::size_t collect_line_starts(const std::uint8_t* data, std::size_t n, Offset origin, Offset* out) {
  if (have_avx2()) return collect_avx2<Offset>(data, n, origin, out);
  return collect_memchr<Offset>(data, n, origin, out);
}

template std::size_t collect_line_starts<std::uint32_t>(const std::uint8_t*, std::size_t, std::uint32_t, std::uint32_t*);
template std::size_t collect_line_starts<std::uint64_t>(const std::uint8_t*, std::size_t, std::uint64_t, std::uint64_t*);

std::uint64_t count_newline_units(const std::uint8_t* data, std::size_t n, bool little) {
  if (have_avx2()) return count_units_avx2(data, n, little);
  std::uint64_t total = 0;
  for (std::size_t i = 0; i + 2 <= n; i += 2) total += is_lf_unit(data + i, little);
  return total;
}

template <class Offset>
std::size_t collect_unit_line_starts(const std::uint8_t* data, std::size_t n, Offset origin, bool little, Offset* out) {
  if (have_avx2()) return collect_units_avx2<Offset>(data, n, origin, little, out);
  return collect_units_scalar<Offset>(data, n, origin, little, out);
}

template std::size_t collect_unit_line_starts<std::uint32_t>(const std::uint8_t*, std::size_t, std::uint32_t, bool, std::uint32_t*);
template std::size_t collect_unit_line_starts<std::uint64_t>(const std::uint8_t*, std::size_t, std::uint64_t, bool, std::uint64_t*);

}  // namespace quorlix::fileio::detail
