#include "core/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorlix {
namespace {

TEST(Utf8, LossyReplacesMaximalInvalidSequences) {
  EXPECT_EQ(utf8_lossy("ok \xC3\xA9"), "ok \xC3\xA9");
  // A truncated three-byte sequence is one replacement; a lone continuation byte is one each.
  EXPECT_EQ(utf8_lossy("a\xE2\x82z"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(utf8_lossy("\x80\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  // Surrogates and overlong forms are invalid from their first byte.
  EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(utf8_lossy("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf8, ValidationFindsTheFirstFaultPastLongAsciiRuns) {
  struct Case {
    std::string text;
    std::size_t valid_up_to;
    bool incomplete;
  };
  const std::string ascii(21, 'a');  // past the eight-byte stride, and not a multiple of it
  const Case cases[] = {
      {ascii, ascii.size(), false},
      {ascii + "\xC3\xA9" + ascii, 2 * ascii.size() + 2, false},
      {ascii + "\xF0\x9F\x98", ascii.size(), true},  // cut by the end
      {ascii + "\xF0\x9F\x98z", ascii.size(), false},
      {ascii + "\xF4\x90\x80\x80", ascii.size(), false},  // past U+10FFFF
  };
  for (const auto& c : cases) {
    auto v = utf8_validate(c.text);
    EXPECT_EQ(v.valid_up_to, c.valid_up_to) << c.text;
    EXPECT_EQ(v.incomplete, c.incomplete) << c.text;
    EXPECT_EQ(is_valid_utf8(c.text), c.valid_up_to == c.text.size()) << c.text;
  }
}

TEST(Utf8, AppendWritesEachLength) {
  std::string out;
  for (char32_t cp : {U'a', U'\u00E9', U'\u20AC', U'\U0001F600'}) append_utf8(out, cp);
  EXPECT_EQ(out, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  std::vector<char32_t> back;
  for_each_code_point(out + "\xFF", [&](char32_t cp) {
    back.push_back(cp);
    return true;
  });
  EXPECT_EQ(back, (std::vector<char32_t>{U'a', U'\u00E9', U'\u20AC', U'\U0001F600', 0xFFFD}));
}

TEST(Utf8, BoundaryBeforeNeverSplitsACharacter) {
  const std::string text =
      "ab\xE2\x82\xAC"
      "c";  // the euro sign takes bytes 2..4
  const std::size_t expected[] = {0, 1, 2, 2, 2, 5, 6, 6};
  for (std::size_t n = 0; n < std::size(expected); ++n) EXPECT_EQ(utf8_boundary_before(text, n), expected[n]) << n;
}

TEST(Utf8, TrimsUnicodeSpaceOnly) {
  EXPECT_EQ(trim_space("\xE2\x80\x83 x y\t\xC2\xA0"), "x y");  // em space, no-break space
  EXPECT_EQ(trim_start_space("\xC2\xA0x "), "x ");
  EXPECT_EQ(trim_space("\xFF x"), "\xFF x");  // invalid UTF-8 stops the trim
  EXPECT_EQ(trim_space(""), "");
}

}  // namespace
}  // namespace quorlix
