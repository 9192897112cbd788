#include "fileio/detail/newline_scan.h"

#include <immintrin.h>

#include <cstring>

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

// One 64-byte block at a time: compare, take the bit mask, and walk its set bits. With short
// lines this beats calling memchr once per line by a wide margin.
template <class Offset>
__attribute__((target("avx2"))) void collect_avx2(const std::uint8_t* p, std::size_t n, Offset origin, std::vector<Offset>& out) {
  const __m256i nl = _mm256_set1_epi8('\n');
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
    std::uint64_t m = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, nl))) |
                      (static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, nl)))) << 32);
    if (!m) continue;
    const Offset block = static_cast<Offset>(origin + i + 1);
    do {
      out.push_back(static_cast<Offset>(block + static_cast<Offset>(__builtin_ctzll(m))));
      m &= m - 1;
    } while (m);
  }
  for (; i < n; ++i)
    if (p[i] == '\n') out.push_back(static_cast<Offset>(origin + i + 1));
}

template <class Offset>
void collect_memchr(const std::uint8_t* p, std::size_t n, Offset origin, std::vector<Offset>& out) {
  std::size_t i = 0;
  while (i < n) {
    const void* hit = std::memchr(p + i, '\n', n - i);
    if (!hit) break;
    i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - p) + 1;
    out.push_back(static_cast<Offset>(origin + i));
  }
}

}  // namespace

std::uint64_t count_newlines(const std::uint8_t* data, std::size_t n) {
  if (have_avx2()) return count_avx2(data, n);
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < n; ++i) total += data[i] == '\n';
  return total;
}

void collect_line_starts(const std::uint8_t* data, std::size_t n, std::uint32_t origin, std::vector<std::uint32_t>& out) {
  if (have_avx2()) return collect_avx2<std::uint32_t>(data, n, origin, out);
  collect_memchr<std::uint32_t>(data, n, origin, out);
}

void collect_line_starts(const std::uint8_t* data, std::size_t n, std::uint64_t origin, std::vector<std::uint64_t>& out) {
  if (have_avx2()) return collect_avx2<std::uint64_t>(data, n, origin, out);
  collect_memchr<std::uint64_t>(data, n, origin, out);
}

std::uint64_t count_newline_units(const std::uint8_t* data, std::size_t n, bool little) {
  const std::uint8_t first = little ? 0x0A : 0x00, second = little ? 0x00 : 0x0A;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i + 2 <= n; i += 2) total += (data[i] == first) & (data[i + 1] == second);
  return total;
}

}  // namespace quorlix::fileio::detail
