// The program's own UTF-8 handling: a strict validator that splits bad input into maximal
// subparts (as the WHATWG decoder and a strict validator both do), lossy decoding, code-point
// iteration and character boundaries. Bytes come as string views whatever they hold. Pure:
// safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorlix {

struct Utf8Step {
  char32_t cp = 0;
  std::uint8_t len = 1;  // bytes consumed: the character, or the maximal subpart of a bad sequence
  bool ok = true;
  bool incomplete = false;  // bad only because the input ended inside a valid prefix
};

// One character or one bad sequence at p (n >= 1 bytes available).
inline Utf8Step utf8_step(const std::uint8_t* p, std::size_t n) {
  const std::uint8_t b0 = p[0];
  if (b0 < 0x80) return {b0, 1, true, false};
  std::uint8_t need = 0, lo = 0x80, hi = 0xBF;
  char32_t cp = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {0, 1, false, false};
  }
  std::uint8_t i = 1;
  for (std::uint8_t k = 0; k < need; ++k) {
    if (i >= n) return {0, i, false, true};
    const std::uint8_t b = p[i];
    const std::uint8_t min = k == 0 ? lo : 0x80, max = k == 0 ? hi : 0xBF;
    if (b < min || b > max) return {0, i, false, false};
    cp = (cp << 6) | (b & 0x3F);
    ++i;
  }
  return {cp, i, true, false};
}

// The character (or bad sequence) starting at `at` < text.size().
inline Utf8Step utf8_step(std::string_view text, std::size_t at) {
  return utf8_step(reinterpret_cast<const std::uint8_t*>(text.data()) + at, text.size() - at);
}

struct Utf8Validation {
  std::size_t valid_up_to = 0;  // the whole length when valid
  bool incomplete = false;      // the first fault is a valid prefix cut by the end
};

// Where the first fault is. ASCII runs are skipped eight bytes at a time.
inline Utf8Validation utf8_validate(std::string_view bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  while (i < size) {
    while (i + 8 <= size) {
      std::uint64_t word;
      __builtin_memcpy(&word, data + i, 8);
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= size) break;
    auto step = utf8_step(data + i, size - i);
    if (!step.ok) return {i, step.incomplete};
    i += step.len;
  }
  return {size, false};
}

[[nodiscard]] inline bool is_valid_utf8(std::string_view bytes) { return utf8_validate(bytes).valid_up_to == bytes.size(); }

inline void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Valid stretches are copied whole; each bad sequence becomes one U+FFFD.
void append_utf8_lossy(std::string_view bytes, std::string& out);
// `bytes` as UTF-8, each maximal invalid sequence replaced by U+FFFD.
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

// Calls fn(cp) for every character (bad sequences as U+FFFD) until fn gives false.
template <class Fn>
void for_each_code_point(std::string_view bytes, Fn&& fn) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto step = utf8_step(data + i, bytes.size() - i);
    if (!fn(step.ok ? step.cp : char32_t{0xFFFD})) return;
    i += step.len;
  }
}

// The largest n' <= min(n, text.size()) that does not fall inside a character: the length of
// the longest prefix of at most n bytes that ends on a character boundary.
[[nodiscard]] inline std::size_t utf8_boundary_before(std::string_view text, std::size_t n) {
  if (n >= text.size()) return text.size();
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

// Unicode's White_Space property.
[[nodiscard]] bool is_unicode_space(char32_t c);
// `text` without the Unicode white space at its start (and end); stops at invalid UTF-8.
[[nodiscard]] std::string_view trim_start_space(std::string_view text);
[[nodiscard]] std::string_view trim_space(std::string_view text);

}  // namespace quorlix
