#include <bit>
#include <cstring>

#include "search/search.h"

namespace quorlix::search {

namespace {
// Counting runs over every byte between matches, which for a sparse pattern is most of a file
// of gigabytes; eight bytes at a time keeps it far below the cost of the search itself.
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
constexpr std::uint64_t kLowSeven = 0x7F7F7F7F7F7F7F7Full;
constexpr std::uint64_t kLineFeeds = 0x0A0A0A0A0A0A0A0Aull;

std::uint64_t load_word(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Bytes of the word that are 80..BF, marked in their high bit (bit 7 set, bit 6 clear).
std::uint64_t continuation_bytes(std::uint64_t w) { return w & ~(w << 1) & kHighBits; }
// Bytes F0..FF, marked in their high bit (bits 7 to 4 all set).
std::uint64_t four_byte_leads(std::uint64_t w) { return w & (w << 1) & (w << 2) & (w << 3) & kHighBits; }
// Zero bytes, marked in their high bit, without false positives from borrows.
std::uint64_t zero_bytes(std::uint64_t w) { return ~(((w & kLowSeven) + kLowSeven) | w | kLowSeven); }

std::uint64_t units_of_byte(unsigned char b) { return ((b & 0xC0) != 0x80 ? 1u : 0u) + (b >= 0xF0 ? 1u : 0u); }

std::uint64_t count_line_feeds(std::string_view bytes) {
  std::uint64_t n = 0;
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8)
    n += static_cast<std::uint64_t>(std::popcount(zero_bytes(load_word(bytes.data() + i) ^ kLineFeeds)));
  for (; i < bytes.size(); ++i) n += bytes[i] == '\n' ? 1 : 0;
  return n;
}
}  // namespace

std::uint64_t utf16_units(std::string_view bytes) {
  std::uint64_t n = 0;
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t w = load_word(bytes.data() + i);
    n += 8 - static_cast<std::uint64_t>(std::popcount(continuation_bytes(w))) +
         static_cast<std::uint64_t>(std::popcount(four_byte_leads(w)));
  }
  for (; i < bytes.size(); ++i) n += units_of_byte(static_cast<unsigned char>(bytes[i]));
  return n;
}

void advance_line_column(TextPosition& pos, std::string_view bytes) {
  if (bytes.empty()) return;  // an empty view may carry no pointer at all
  const void* last = memrchr(bytes.data(), '\n', bytes.size());
  if (!last) {
    pos.column += utf16_units(bytes);
    return;
  }
  std::size_t after = static_cast<std::size_t>(static_cast<const char*>(last) - bytes.data()) + 1;
  pos.line += count_line_feeds(bytes.substr(0, after));
  pos.column = utf16_units(bytes.substr(after));
}

}  // namespace quorlix::search
