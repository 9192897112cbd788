#include "core/result.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace quorlix {
namespace {

const std::string kEllipsis = "\xE2\x80\xA6";

TEST(OsErrorText, DescriptorsRunningOutSayWhatToDo) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  // The process's own table and the system's: either way closing documents frees some.
  for (int code : {EMFILE, ENFILE}) EXPECT_EQ(os_error_text(code), "too many files are open; close some documents") << code;
}

TEST(QuotedInput, ShortInputIsQuotedWhole) {
  for (const std::string& input :
       {std::string(), std::string("/tmp/a.txt"), std::string(kQuotedInputLimit, 'x'), std::string("a\0b", 3), std::string("\xff\xfe")})
    EXPECT_EQ(quoted_input(input), input);
}

TEST(QuotedInput, LongInputKeepsItsStartAndEnd) {
  const std::string path = "/home/" + std::string(10'000'000, 'd') + "/notes.md";
  const std::string shown = quoted_input(path);
  EXPECT_EQ(shown, path.substr(0, kQuotedInputKeep) + kEllipsis + path.substr(path.size() - kQuotedInputKeep));
  // One byte over the limit is shortened too.
  const std::string over(kQuotedInputLimit + 1, 'y');
  EXPECT_EQ(quoted_input(over), std::string(kQuotedInputKeep, 'y') + kEllipsis + std::string(kQuotedInputKeep, 'y'));
}

TEST(QuotedInput, CutsFallBetweenCharacters) {
  // "é" is two bytes, "€" three, "𝄞" four. After one ASCII byte, characters of one width only, so
  // that a cut in the middle lands inside a character for most widths.
  for (const std::string character : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9D\x84\x9E"}) {
    std::string text = "a";
    while (text.size() < 3000) text += character;
    text += "b";
    const std::string shown = quoted_input(text);
    const auto at = shown.find(kEllipsis);
    ASSERT_NE(at, std::string::npos) << character;
    const std::string head = shown.substr(0, at), tail = shown.substr(at + kEllipsis.size());
    EXPECT_LE(head.size(), kQuotedInputKeep);
    EXPECT_LE(tail.size(), kQuotedInputKeep);
    EXPECT_GT(head.size(), kQuotedInputKeep - character.size());
    EXPECT_GT(tail.size(), kQuotedInputKeep - character.size());
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    // Whole characters: the head ends where one ends, the tail starts where one starts.
    EXPECT_EQ((head.size() - 1) % character.size(), 0u) << character;
    EXPECT_EQ((tail.size() - 1) % character.size(), 0u) << character;
  }
}

TEST(QuotedInput, BytesThatAreNoUtf8AreCutNearTheLimit) {
  const std::string bytes(5000, '\x80');
  const std::string shown = quoted_input(bytes);
  EXPECT_GE(shown.size(), 2 * (kQuotedInputKeep - 3) + kEllipsis.size());
  EXPECT_LE(shown.size(), 2 * kQuotedInputKeep + kEllipsis.size());
}

}  // namespace
}  // namespace quorlix
