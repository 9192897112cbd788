/*
 * Checks utf16_units and advance_line_column against a byte-by-byte counting rule, on fixed cases
 * and on random strings of every byte value. The random test compares both functions with the
 * reference, one byte at a time.
 */
#include <gtest/gtest.h>

#include <random>

#include "search/search.h"

namespace quorlix::search {
namespace {

// The counting rule byte by byte, to check the word-at-a-time version against.
std::uint64_t units_reference(std::string_view bytes) {
  std::uint64_t n = 0;
  // A byte that is not a continuation byte (10xxxxxx) counts one unit, and a byte of 0xF0 or more
  // counts one more, for a surrogate pair's second half: "\xF0\x9F\x98\x80" gives 1+0+0+0+1 = 2.
  for (unsigned char b : bytes) n += ((b & 0xC0) != 0x80 ? 1 : 0) + (b >= 0xF0 ? 1 : 0);
  return n;
}

TEST(Utf16Units, CountingRule) {
  struct Case {
    std::string_view bytes;
    std::uint64_t units;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"é", 1},
      {"€", 1},
      {"\xF0\x9F\x98\x80", 2},  // outside the Basic Multilingual Plane: a surrogate pair
      {"\x80", 0},              // a stray continuation byte counts nothing
      {"\xFF", 2},
      {"\xF0", 2},
      {"\xC3", 1},
      {"a\r\nb", 4},
  };
  for (const auto& c : cases) EXPECT_EQ(utf16_units(c.bytes), c.units) << testing::PrintToString(c.bytes);
}

TEST(Utf16Units, WordAtATimeAgreesOnEveryByteValue) {
  std::mt19937 rng(1);
  for (int round = 0; round < 300; ++round) {
    std::string s(rng() % 70, '\0');
    for (auto& c : s) c = static_cast<char>(rng() & 0xFF);
    EXPECT_EQ(utf16_units(s), units_reference(s));
    // Starting at {5, 7} rather than the origin checks that the advance adds to the position it is
    // given.
    TextPosition p{5, 7}, expected{5, 7};
    advance_line_column(p, s);
    for (unsigned char b : s) {
      if (b == '\n') {
        ++expected.line;
        expected.column = 0;
      } else {
        expected.column += units_reference(std::string_view(reinterpret_cast<const char*>(&b), 1));
      }
    }
    EXPECT_EQ(p, expected);
  }
}

TEST(AdvanceLineColumn, Cases) {
  struct Case {
    TextPosition from;
    std::string_view bytes;
    TextPosition to;
  } cases[] = {
      {{0, 0}, "", {0, 0}},
      {{2, 3}, "ab", {2, 5}},
      {{2, 3}, "ab\n", {3, 0}},
      {{2, 3}, "a\n\nxé", {4, 2}},
      {{0, 0}, "a\rb", {0, 3}},  // CR is an ordinary character
      {{0, 4}, "\xF0\x9F\x98\x80\n\xF0\x9F\x98\x80", {1, 2}},
  };
  for (const auto& c : cases) {
    TextPosition p = c.from;
    advance_line_column(p, c.bytes);
    EXPECT_EQ(p, c.to) << testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace quorlix::search
