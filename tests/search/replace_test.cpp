/*
 * Checks replace_matches, which replaces matches of a query in content from a byte offset. It
 * returns either an error text or the new content, the number replaced and, after a single
 * replacement, the byte offset where the next search should start. A table covers literal, pattern
 * and whole-word queries, replacement templates, empty matches, multi-byte text and line anchors.
 * A loop feeds each next offset back in, and a bad pattern is shown to fail only in pattern mode.
 */
#include <gtest/gtest.h>

#include "search_options.h"

#include "search/search.h"

namespace quorlix::search {
namespace {

// One table row. start_at and next are byte offsets: in "éa" the "a" sits at 2, and the offset
// after replacing it with "b" is 3. next is expected empty whenever nothing was replaced or
// replace_all was set.
struct Case {
  std::string_view name;
  std::string content, query;
  SearchOptions options;
  std::string replacement;
  std::uint64_t start_at;
  bool replace_all;
  std::string out;
  std::uint64_t count;
  std::optional<std::uint64_t> next;
};

TEST(ReplaceMatches, Table) {
  // Rows show that replace_all ignores start_at (the "all" row starts at 4 yet replaces 3) and
  // that the search never wraps to the start. They also show that next lands past the inserted
  // text: "a" becomes "aa" with next 2, so the new "a" is not found again.
  const Case cases[] = {
      {"empty query", "abc", "", kRegex, "x", 0, true, "abc", 0, std::nullopt},
      {"empty query, single", "abc", "", kLiteral, "x", 1, false, "abc", 0, std::nullopt},
      {"single from 0", "a-a-a", "a", kLiteral, "bb", 0, false, "bb-a-a", 1, 2},
      {"single from 2", "bb-a-a", "a", kLiteral, "bb", 2, false, "bb-bb-a", 1, 5},
      {"all", "a-a-a", "a", kLiteral, "bb", 4, true, "bb-bb-bb", 3, std::nullopt},
      {"past the inserted text", "a", "a", kLiteral, "aa", 0, false, "aa", 1, 2},
      {"start beyond the end", "abc", "c", kLiteral, "x", 99, false, "abc", 0, std::nullopt},
      {"no wrap-around", "abc", "a", kLiteral, "x", 1, false, "abc", 0, std::nullopt},
      {"no match, all", "abc", "z", kLiteral, "x", 0, true, "abc", 0, std::nullopt},
      {"template", "key=value", "(\\w+)=(\\w+)", kRegex, "$2=$1", 0, false, "value=key", 1, 9},
      {"template, all", "a=1 b=2", "(?<k>\\w)=(\\w)", kRegex, "${2}:$k$$", 0, true, "1:a$ 2:b$", 2, std::nullopt},
      {"literal keeps dollars", "key=value", "key", kLiteral, "$2$$", 0, false, "$2$$=value", 1, 4},
      {"literal, case-insensitive", "KEY", "key", {false, false, false}, "$1", 0, true, "$1", 1, std::nullopt},
      {"literal dot", "axb a.b", "a.b", kLiteral, "X", 0, true, "axb X", 1, std::nullopt},
      {"regex dot", "axb a.b", "a.b", kRegex, "X", 0, true, "X X", 2, std::nullopt},
      {"whole word", "this is", "is", kWord, "IS", 0, true, "this IS", 1, std::nullopt},
      {"mid-word start is no word start", "this is", "is", kWord, "IS", 2, false, "this IS", 1, 7},
      {"empty match inserts at startAt", "abc", "x*", kRegex, "-", 1, false, "a-bc", 1, 2},
      {"empty matches, all", "baaab", "a*", kRegex, "X", 0, true, "XbXbX", 3, std::nullopt},
      {"multi-byte prefix", "éa", "a", kLiteral, "b", 0, false, "éb", 1, 3},
      {"start inside a character", "éé", "é", kLiteral, "e", 1, false, "ée", 1, 3},
      {"lookbehind sees before startAt", "ab", "(?<=a)b", kRegex, "X", 1, false, "aX", 1, 2},
      {"caret only at a line start", "aa", "^a", kRegex, "X", 1, false, "aa", 0, std::nullopt},
      {"caret and dollar at every line, a CRLF one break", "a\r\nb\nc", "^|$", kRegex, "|", 0, true, "|a|\r\n|b|\n|c|", 6, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = replace_matches(c.content, c.query, c.options, c.replacement, c.start_at, c.replace_all);
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error();
    EXPECT_EQ(r->content, c.out) << c.name;
    EXPECT_EQ(r->replaced_count, c.count) << c.name;
    EXPECT_EQ(r->next_match_offset, c.next) << c.name;
  }
}

TEST(ReplaceMatches, SteppingWithNextOffsetVisitsEachMatchOnce) {
  std::string text = "a a a";
  std::uint64_t at = 0;
  int steps = 0;
  for (;; ++steps) {
    // Trace: from 0 the text becomes "aa a a" with next 2, then "aa aa a" with next 5, then "aa aa
    // aa" with next 8. The fourth call finds nothing, so steps stops at 3.
    auto r = replace_matches(text, "a", kLiteral, "aa", at, false);
    ASSERT_TRUE(r.has_value());
    if (r->replaced_count == 0) break;
    text = r->content;
    at = *r->next_match_offset;
  }
  EXPECT_EQ(steps, 3);
  EXPECT_EQ(text, "aa aa aa");
}

TEST(ReplaceMatches, InvalidRegexFails) {
  auto r = replace_matches("x(", "(", kRegex, "y", 0, true);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("invalid search pattern: missing closing parenthesis")) << r.error();
  // Same query with plain-text, case-insensitive options: "(" is matched as a character, not
  // parsed.
  auto literal = replace_matches("x(", "(", {false, false, false}, "y", 0, true);
  ASSERT_TRUE(literal.has_value());
  EXPECT_EQ(literal->content, "xy");
}

}  // namespace
}  // namespace quorlix::search
