// File: detail/utf8.h
// The program's own UTF-8 handling: a strict validator that splits bad input into maximal
// subparts (as the WHATWG decoder and a strict validator both do), lossy decoding and
// code-point iteration. Private to the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fileio/encoding.h"

namespace quorlix::fileio::detail {

struct Utf8Step {
  char32_t cp = 0;
  std::uint8_t len = 1;     // bytes consumed: the character, or the maximal subpart of a bad sequence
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

struct Utf8Validation {
  std::size_t valid_up_to = 0;  // the whole length when valid
  bool incomplete = false;      // the first fault is a valid prefix cut by the end
};

// Where the first fault is. ASCII runs are skipped eight bytes at a time.
inline Utf8Validation utf8_validate(ByteView bytes) {
  std::size_t i = 0;
  while (i < bytes.size) {
    while (i + 8 <= bytes.size) {
      std::uint64_t word;
      __builtin_memcpy(&word, bytes.data + i, 8);
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= bytes.size) break;
    auto step = utf8_step(bytes.data + i, bytes.size - i);
    if (!step.ok) return {i, step.incomplete};
    i += step.len;
  }
  return {bytes.size, false};
}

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
inline void decode_utf8_lossy(ByteView bytes, std::string& out) {
  out.reserve(out.size() + bytes.size);
  std::size_t i = 0;
  while (i < bytes.size) {
    auto v = utf8_validate(bytes.sub(i, bytes.size));
    out.append(reinterpret_cast<const char*>(bytes.data + i), v.valid_up_to);
    i += v.valid_up_to;
    if (i >= bytes.size) break;
    auto step = utf8_step(bytes.data + i, bytes.size - i);
    append_utf8(out, 0xFFFD);
    i += step.len;
  }
}

// Calls fn(cp) for every character (bad sequences as U+FFFD) until fn gives false.
template <class Fn>
void for_each_code_point(ByteView bytes, Fn&& fn) {
  std::size_t i = 0;
  while (i < bytes.size) {
    auto step = utf8_step(bytes.data + i, bytes.size - i);
    if (!fn(step.ok ? step.cp : char32_t{0xFFFD})) return;
    i += step.len;
  }
}

}  // namespace quorlix::fileio::detail
