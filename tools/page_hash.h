// The hash shared by the page-file table generator and the lookup (FNV-1a 64 with a seed).
#pragma once
#include <cstdint>
#include <string_view>

namespace quorlix {
constexpr std::uint64_t page_hash(std::string_view key, std::uint64_t seed) {
  std::uint64_t h = 14695981039346656037ull ^ (seed * 0x9E3779B97F4A7C15ull);
  for (unsigned char c : key) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h ^ (h >> 29);
}
}  // namespace quorlix
