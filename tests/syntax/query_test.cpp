/*
 * Tests the highlight query layer on the JSON grammar. A query text is compiled, a document is
 * parsed with a fresh parser, and collect returns tokens, optionally limited to a changed range.
 * The captured helper groups token texts by capture name so whole results compare at once; a
 * capture with no surviving match is absent from the map. Cases cover each predicate form on
 * single and repeated captures, capture-to-capture comparison, compile failures and range
 * filtering.
 */
#include "syntax/detail/query.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "syntax/detail/grammars.h"
#include "syntax/detail/ts_handles.h"

namespace quorlix::syntax::detail {
namespace {

using Texts = std::map<std::string, std::vector<std::string>>;

// Owns the parser and the full-parse tree of one text; the text itself is not kept, so callers
// must keep it alive while they read token offsets.
struct Parsed {
  ParserPtr parser{ts_parser_new()};
  TreePtr tree;
  explicit Parsed(std::string_view text) {
    ts_parser_set_language(parser.get(), tree_sitter_json());
    // No old tree is passed, so this is always a full parse.
    tree.reset(ts_parser_parse_string(parser.get(), nullptr, text.data(), static_cast<std::uint32_t>(text.size())));
  }
};

// Capture name -> the texts of its tokens, in token order.
Texts captured(std::string_view query_text, std::string_view text) {
  auto query = HighlightQuery::compile(tree_sitter_json(), query_text);
  EXPECT_TRUE(query.has_value()) << query.error();
  // A failed compile yields an empty map, which then fails the comparison.
  if (!query) return {};
  Parsed parsed(text);
  Texts out;
  // nullopt asks for tokens over the whole tree.
  for (const auto& t : query->collect(parsed.tree.get(), text, std::nullopt)) {
    out[std::string(t.capture)].push_back(std::string(text.substr(t.start_byte, t.end_byte - t.start_byte)));
  }
  return out;
}

// Only the pair "a": "a" has an equal key and value, and the numbers 1, 12, 2, 2, 2 let prefix and
// equality predicates split them.
constexpr std::string_view kDocument = R"({"a": "a", "b": "c", "n": [1, 12, 2], "m": [2, 2], "s": "x", "t": "abz", "z": null})";

TEST(Predicates, EveryFormOnSingleNodeCaptures) {
  const auto got = captured(R"(
    ((number) @eq (#eq? @eq "1"))
    ((number) @not_eq (#not-eq? @not_eq "1"))
    (pair key: (string (string_content) @key_eq) value: (string (string_content) @val_eq) (#eq? @key_eq @val_eq))
    (pair key: (string (string_content) @key_ne) value: (string (string_content) @val_ne) (#not-eq? @key_ne @val_ne))
    ((number) @match (#match? @match "^1"))
    ((string_content) @search (#match? @search "b"))
    ((number) @not_match (#not-match? @not_match "^1"))
    ((string_content) @any_of (#any-of? @any_of "x" "c"))
    ((string_content) @not_any_of (#not-any-of? @not_any_of "x" "c" "a" "b" "n" "m" "s" "t" "z"))
    ((null) @property (#is-not? local) (#set! priority 1))
  )",
                            kDocument);
  // String contents include keys, so the search finds "b" both as a key and inside "abz"; not_eq
  // keeps every number but the lone "1".
  const Texts expected = {
      {"eq", {"1"}},
      {"not_eq", {"12", "2", "2", "2"}},
      {"key_eq", {"a"}},
      {"val_eq", {"a"}},
      {"key_ne", {"b", "s", "t"}},
      {"val_ne", {"c", "x", "abz"}},
      {"match", {"1", "12"}},
      // Unanchored: a match anywhere in the node's text.
      {"search", {"b", "abz"}},
      {"not_match", {"2", "2", "2"}},
      {"any_of", {"c", "x"}},
      {"not_any_of", {"abz"}},
      // Property predicates never decide a match.
      {"property", {"null"}},
  };
  EXPECT_EQ(got, expected);
}

// A quantified capture holds several nodes: the plain forms need all of them, "any-" forms one.
// ("," is optional in the repetition so that one match takes the whole array.)
TEST(Predicates, PlainAndAnyFormsOnMultiNodeCaptures) {
  // Each match takes one whole array, [1, 12, 2] or [2, 2].
  const auto got = captured(R"(
    (array ((number) @all_eq ","?)+ (#eq? @all_eq "2"))
    (array ((number) @any_eq ","?)+ (#any-eq? @any_eq "12"))
    (array ((number) @all_ne ","?)+ (#not-eq? @all_ne "2"))
    (array ((number) @any_ne ","?)+ (#any-not-eq? @any_ne "2"))
    (array ((number) @all_match ","?)+ (#match? @all_match "^2$"))
    (array ((number) @any_match ","?)+ (#any-match? @any_match "^12$"))
    (array ((number) @all_not_match ","?)+ (#not-match? @all_not_match "^3"))
    (array ((number) @any_not_match ","?)+ (#any-not-match? @any_not_match "^2$"))
    (array ((number) @all_any_of ","?)+ (#any-of? @all_any_of "1" "2"))
    (array ((number) @none_of ","?)+ (#not-any-of? @none_of "12"))
  )",
                            kDocument);
  const std::vector<std::string> first = {"1", "12", "2"};
  const std::vector<std::string> second = {"2", "2"};
  std::vector<std::string> both = first;
  both.insert(both.end(), second.begin(), second.end());
  // all_ne is absent because both arrays contain a 2; all_any_of and none_of both fail the first
  // array on its "12"; all_not_match passes both because no number starts with 3.
  const Texts expected = {
      {"all_eq", second},      {"any_eq", first},        {"any_ne", first},      {"all_match", second}, {"any_match", first},
      {"all_not_match", both}, {"any_not_match", first}, {"all_any_of", second}, {"none_of", second},
  };
  EXPECT_EQ(got, expected);
}

TEST(Predicates, EqualCapturesPairNodesInOrder) {
  const auto got = captured(R"(
    (object (pair value: (array ((number) @xs ","?)+)) (pair value: (array ((number) @ys ","?)+)) (#eq? @xs @ys))
    (object (pair value: (array ((number) @as ","?)+)) (pair value: (array ((number) @bs ","?)+)) (#any-eq? @as @bs))
  )",
                            R"({"p": [1, 2], "q": [1, 2], "r": [3, 2, 5]})");
  // Pairs of pairs: (p,q), (p,r), (q,r). Only p/q agree node for node; any-eq pairs nodes by
  // position, so [1,2] and [3,2,5] agree at the second and every pair of pairs passes.
  EXPECT_EQ(got.at("xs"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(got.at("ys"), (std::vector<std::string>{"1", "2"}));
  // Three matches each contribute the first pair's two numbers, which gives 6.
  EXPECT_EQ(got.at("as").size(), 6u);
}

TEST(Predicates, BadPredicatesFailTheQuery) {
  // In order: an unbalanced regex, a missing argument, a literal before the capture, a capture
  // where a regex is needed, a capture where literals are needed, an unclosed pattern and an
  // unknown node type.
  for (std::string_view bad : {
           R"(((number) @n (#match? @n "([")))",
           R"(((number) @n (#eq? @n)))",
           R"(((number) @n (#eq? "1" @n)))",
           R"(((number) @n (#match? @n @n)))",
           R"(((number) @n (#any-of? @n @n)))",
           R"(((number) @n)",
           R"(((no_such_node) @n))",
       }) {
    EXPECT_FALSE(HighlightQuery::compile(tree_sitter_json(), bad).has_value()) << bad;
  }
}

// #match? runs on the search's matcher, so \C is refused there too, with the search's text.
TEST(Predicates, BackslashCInAMatchFailsTheQuery) {
  auto query = HighlightQuery::compile(tree_sitter_json(), R"(((string_content) @s (#match? @s "^\\C")))");
  ASSERT_FALSE(query.has_value());
  // The error text must name the refused escape and the reason for refusing it.
  EXPECT_NE(query.error().find("\\C is not supported: it matches a single byte"), std::string::npos) << query.error();
}

TEST(Collect, RangeKeepsMatchesThatMeetItWhole) {
  // The string value with its quotes spans [8,29); the key and the number lie outside [12,14).
  const std::string_view text = R"({"key": "a long string value", "n": 1})";
  auto query = HighlightQuery::compile(tree_sitter_json(), "(string) @s (number) @n");
  ASSERT_TRUE(query.has_value());
  Parsed parsed(text);
  const auto tokens = query->collect(parsed.tree.get(), text, ChangedRange{12, 14});
  ASSERT_EQ(tokens.size(), 1u);
  // The one string meeting the range comes back whole, not clipped to the range.
  EXPECT_EQ(tokens[0], (HighlightToken{8, 29, "s"}));
}

}  // namespace
}  // namespace quorlix::syntax::detail
