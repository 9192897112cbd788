#include "search/matcher.h"

#include <gtest/gtest.h>

#include "search_options.h"

#include <string>
#include <vector>

namespace quorlix::search {
namespace {

std::vector<Span> all_matches(Matcher& m, std::string_view subject, std::size_t from = 0) {
  std::vector<Span> out;
  auto r = for_each_match(m, subject, from, SubjectEnd::EndOfText, [&](Span s) {
    out.push_back(s);
    return Step::Continue;
  });
  EXPECT_TRUE(r.has_value()) << r.error();
  return out;
}

std::unique_ptr<Matcher> compiled(std::string_view query, SearchOptions options) {
  auto m = compile_matcher(query, options);
  EXPECT_TRUE(m.has_value()) << m.error();
  return m ? std::move(*m) : nullptr;
}

TEST(BuildSearchPattern, EscapesExactlyTheSpecialCharacters) {
  struct Case {
    std::string_view query;
    bool is_regex, whole_word;
    std::string_view pattern;
  } cases[] = {
      {"a.b", false, false, "a\\.b"},
      {"\\.+*?()|[]{}^$#&-~", false, false, "\\\\\\.\\+\\*\\?\\(\\)\\|\\[\\]\\{\\}\\^\\$\\#\\&\\-\\~"},
      {"a/b c!@%'\"<>=,:;é", false, false, "a/b c!@%'\"<>=,:;é"},
      {"a.b", true, false, "a.b"},
      {"cat", false, true, "\\b(?:cat)\\b"},
      {"a|b", true, true, "\\b(?:a|b)\\b"},
      {"a|b", false, true, "\\b(?:a\\|b)\\b"},
      {"", false, false, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(build_search_pattern(c.query, c.is_regex, c.whole_word), c.pattern) << c.query;
}

TEST(CompileMatcher, InvalidPatternCarriesTheEngineText) {
  auto bad = compile_matcher("(ab", kRegex);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "invalid search pattern: missing closing parenthesis at offset 3");
  // The same text as a literal is escaped and compiles, under every option that reaches the engine.
  struct Case {
    SearchOptions options;
    std::vector<Span> expected;
  } cases[] = {
      {kLiteral, {{1, 4}}},
      {{false, false, false}, {{1, 4}, {4, 7}}},
      {{false, true, true}, {{1, 4}}},
  };
  for (const auto& c : cases) {
    auto m = compiled("(ab", c.options);
    ASSERT_TRUE(m);
    EXPECT_EQ(all_matches(*m, "x(ab(AB"), c.expected) << c.options.case_sensitive << c.options.whole_word;
  }
}

// \C (one byte) would start or end matches inside a character: refused wherever it appears in a
// regular expression, under every option; the same text as a literal is only a backslash and a C.
TEST(CompileMatcher, BackslashCIsRefused) {
  const std::string_view kRefusal =
      "invalid search pattern: \\C is not supported: it matches a single byte and can split a character "
      "(use . for one character) at offset ";
  struct Case {
    std::string_view query;
    SearchOptions options;
    std::size_t offset;
  } cases[] = {
      {"\\C", kRegex, 2},
      {"a\\C", kRegex, 3},
      {"(?:\\C)+", kRegex, 5},
      {"é|\\C", {true, false, false}, 5},
      {"\\C", {true, true, true}, 7},  // inside the whole-word wrapper
  };
  for (const auto& c : cases) {
    auto m = compile_matcher(c.query, c.options);
    ASSERT_FALSE(m.has_value()) << c.query;
    EXPECT_EQ(m.error(), std::string(kRefusal) + std::to_string(c.offset)) << c.query;
  }
  EXPECT_EQ(all_matches(*compiled("\\C", kLiteral), "é\\C"), (std::vector<Span>{{2, 4}}));
  EXPECT_EQ(all_matches(*compiled("\\\\C", kRegex), "é\\C"), (std::vector<Span>{{2, 4}}));
}

TEST(CompileMatcher, LiteralAndRegexDiffer) {
  EXPECT_EQ(all_matches(*compiled("a.b", kLiteral), "axb a.b"), (std::vector<Span>{{4, 7}}));
  EXPECT_EQ(all_matches(*compiled("a.b", kRegex), "axb a.b"), (std::vector<Span>{{0, 3}, {4, 7}}));
}

TEST(CompileMatcher, WholeWordsFollowUnicode) {
  struct Case {
    std::string_view query, subject;
    SearchOptions options;
    std::vector<Span> expected;
  } cases[] = {
      {"cat", "concatenate cat", {false, true, true}, {{12, 15}}},
      {"é", "café é", {false, true, true}, {{6, 8}}},
      {"caf", "café caf", {false, true, true}, {{6, 9}}},
      {"été", "ÉTÉ été", {false, false, true}, {{0, 5}, {6, 11}}},
      {"straße", "STRASSE Straße", {false, false, false}, {{8, 15}}},
      {"\\w+", "naïve 東京", {true, true, false}, {{0, 6}, {7, 13}}},
      {"x", "ax x_ x", {false, true, true}, {{6, 7}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(all_matches(*compiled(c.query, c.options), c.subject), c.expected) << c.query << " in " << c.subject;
}

TEST(CompileMatcher, AnchorsSeeTheWholeSubject) {
  auto caret = compiled("^a", kRegex);
  EXPECT_EQ(all_matches(*caret, "aaa", 1), std::vector<Span>{});
  EXPECT_EQ(all_matches(*caret, "aaa", 0), (std::vector<Span>{{0, 1}}));
  auto word = compiled("b", {false, true, true});
  EXPECT_EQ(all_matches(*word, "ab b", 1), (std::vector<Span>{{3, 4}}));
  // `$` is not at the end of a cut subject, only before its line breaks.
  auto dollar = compiled("a$", kRegex);
  auto cut = dollar->find("a\na", 1, SubjectEnd::Cut);
  ASSERT_TRUE(cut.has_value());
  EXPECT_FALSE(cut->has_value());
  EXPECT_EQ(dollar->find("a\na", 0, SubjectEnd::Cut).value(), (Span{0, 1}));
}

TEST(CompileMatcher, CaretAndDollarAreLineAnchors) {
  // A line ends at an LF, a CR or a CRLF, which is one break; the line after a final break is a
  // line too. A search steps over a CRLF whole, so a bare `^` or `$` is never between its halves.
  struct Case {
    std::string_view query;
    std::string_view subject;
    std::vector<Span> expected;
  };
  const Case cases[] = {
      {"$", "a\nb\n", {{1, 1}, {3, 3}, {4, 4}}},
      {"$", "a\r\nb\r\n", {{1, 1}, {4, 4}, {6, 6}}},
      {"^", "a\r\nb\r\n", {{0, 0}, {3, 3}, {6, 6}}},
      {"^", "a\rb\nc\r\nd", {{0, 0}, {2, 2}, {4, 4}, {7, 7}}},
      {"$", "a\rb\nc\r\nd", {{1, 1}, {3, 3}, {5, 5}, {8, 8}}},
      {"^$", "a\r\n\r\n\nb\n", {{3, 3}, {5, 5}, {8, 8}}},
      {"^$", "a\n\nb\n", {{2, 2}, {5, 5}}},
      {"a$", "a\na\r\na", {{0, 1}, {2, 3}, {5, 6}}},
      {"^a", "a\na\r\na", {{0, 1}, {2, 3}, {5, 6}}},
      {".$", "ab\r\ncd", {{1, 2}, {5, 6}}},
      {".+", "ab\r\ncd\re", {{0, 2}, {4, 6}, {7, 8}}},
      {"^ *$", "a\r\n  \r\nb", {{3, 5}}},
      // A class that takes a CR leaves `$` before the LF after it.
      {"^\\s*$", "a\r\n  \r\nb", {{3, 6}}},
      {"\\s$", "a \r\nb\t\n", {{1, 2}, {2, 3}, {5, 6}, {6, 7}}},
      {"(?<=^)b", "a\r\nb\nb", {{3, 4}, {5, 6}}},
      {"$\\n", "a\r\nb\n", {{2, 3}, {4, 5}}},
  };
  for (const auto& c : cases) EXPECT_EQ(all_matches(*compiled(c.query, kRegex), c.subject), c.expected) << c.query << " in " << c.subject;

  // A pattern that judges a text whole (a syntax predicate) keeps `^` and `$` at the text's ends.
  auto whole = compile_matcher("^b$", kRegex, Anchors::Subject);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(all_matches(**whole, "a\nb\n"), std::vector<Span>{});
  EXPECT_EQ(all_matches(**whole, "b"), (std::vector<Span>{{0, 1}}));
  EXPECT_EQ(all_matches(*compiled("^b$", kRegex), "a\nb\n"), (std::vector<Span>{{2, 3}}));
}

TEST(CompileMatcher, EngineLimitFailsWithItsOwnText) {
  auto m = compiled("(a+)+$", kRegex);
  ASSERT_TRUE(m);
  std::string subject = std::string(64, 'a') + "!";
  auto r = m->find(subject, 0, SubjectEnd::EndOfText);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("the search pattern needs more work than allowed on this text (")) << r.error();
}

// A repeated group keeps a frame per repetition on the JIT stack: 6,400 of them outgrow the
// thread's own 32 KiB and still match; 409,600 outgrow the 8 MiB a matcher may take and fail
// with the limit text. The same matcher then matches short texts as before.
TEST(CompileMatcher, PatternsThatOutgrowTheThreadsStackMatchUpToTheLimit) {
  auto m = compiled("(a|b)*c", kRegex);
  ASSERT_TRUE(m);
  const auto repeated = [](std::size_t pairs) {
    std::string s;
    for (std::size_t i = 0; i < pairs; ++i) s += "ab";
    return s + "c";
  };
  const std::string deep = repeated(3'200);
  auto found = m->find(deep, 0, SubjectEnd::EndOfText);
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ(*found, (Span{0, deep.size()}));
  auto too_deep = m->find(repeated(204'800), 0, SubjectEnd::EndOfText);
  ASSERT_FALSE(too_deep.has_value());
  EXPECT_TRUE(too_deep.error().starts_with("the search pattern needs more work than allowed on this text (")) << too_deep.error();
  EXPECT_EQ(all_matches(*m, "xabc abbc"), (std::vector<Span>{{1, 4}, {5, 9}}));
  found = m->find(deep, 1, SubjectEnd::EndOfText);
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ(*found, (Span{1, deep.size()}));
}

TEST(MatchLoop, EmptyMatchesAdvanceByCharacterAndNeverTouchAMatch) {
  struct Case {
    std::string_view pattern, subject;
    std::vector<Span> expected;
  } cases[] = {
      {"a*", "baaab", {{0, 0}, {1, 4}, {5, 5}}},
      {"",
       "é\xF0\x9F\x98\x80"
       "a",
       {{0, 0}, {2, 2}, {6, 6}, {7, 7}}},
      {"", "\x80\x80", {{0, 0}, {1, 1}, {2, 2}}},
      {"|a", "a", {{0, 0}, {1, 1}}},
      {"x*", "", {{0, 0}}},
      {"\\b", "ab cd", {{0, 0}, {2, 2}, {3, 3}, {5, 5}}},
  };
  for (const auto& c : cases) EXPECT_EQ(all_matches(*compiled(c.pattern, kRegex), c.subject), c.expected) << c.pattern;
}

TEST(MatchLoop, ResumingAtAnyReportedStartGivesTheRestOfTheList) {
  const std::string subject = "aa ba\xFF a\n\nxa\xC3\xA9 aaa";
  for (std::string_view pattern : {"a*", "", "(?<=a)", "\\b", "a|", "\\w*", "(?<=a)a*", "$|a", "^|a"}) {
    auto m = compiled(pattern, kRegex);
    auto full = all_matches(*m, subject);
    for (std::size_t i = 0; i < full.size(); ++i) {
      auto rest = all_matches(*m, subject, full[i].start);
      EXPECT_EQ(rest, std::vector<Span>(full.begin() + static_cast<std::ptrdiff_t>(i), full.end())) << pattern << " from match " << i;
    }
  }
}

TEST(ExpandTemplate, Forms) {
  auto m = compiled("(?<key>\\w+)=(\\w+)(x)?", kRegex);
  const std::string subject = "key=value";
  ASSERT_TRUE(m->find(subject, 0, SubjectEnd::EndOfText).value().has_value());
  struct Case {
    std::string_view tmpl, out;
  } cases[] = {
      {"$2=$1", "value=key"},
      {"${2}x${1}", "valuexkey"},
      {"$key!", "key!"},
      {"${key}s", "keys"},
      {"$$1", "$1"},
      {"$3|", "|"},
      {"$9", ""},
      {"$1a", ""},
      {"${1}a", "keya"},
      {"$", "$"},
      {"a$ b", "a$ b"},
      {"${", "${"},
      {"${}", "${}"},
      {"$nokey", ""},
      {"$0", "key=value"},
      {"100%", "100%"},
      {"$1\\n$2", "key\nvalue"},
      {"\\t\\r\\\\", "\t\r\\"},
      {"\\\\n", "\\n"},
      {"\\$1\\x\\", "\\key\\x\\"},
  };
  for (const auto& c : cases) {
    std::string out;
    expand_template(*m, subject, c.tmpl, out);
    EXPECT_EQ(out, c.out) << c.tmpl;
  }
}

}  // namespace
}  // namespace quorlix::search
