/*
 * Tests the syntax engine. An engine is made for each language, a full parse returns highlight
 * tokens, and a checked edit reparses incrementally, returning only the tokens that meet the
 * changed range. The make and full helpers turn failed results into test failures and fall back so
 * later checks still run. An engine has a tree only after a full parse. Edits need that tree, and
 * each successful reparse keeps the new tree so a later edit builds on it. Incremental results are
 * checked against a fresh full parse of the edited text.
 */
#include "syntax/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "edit_text.h"
#include "syntax/detail/grammars.h"

namespace quorlix::syntax {

// Lets gtest print a token in failure messages as its half-open byte range followed by its capture
// name.
void PrintTo(const HighlightToken& t, std::ostream* os) { *os << "[" << t.start_byte << "," << t.end_byte << ") " << t.capture; }

namespace {

using L = HighlightLanguage;

// Lists every language once, in the order the labels test expects; the sample test checks its
// table against this array's size.
constexpr L kAll[] = {L::Rust, L::JavaScript, L::TypeScript, L::Tsx,   L::Python, L::Json, L::Go,   L::C,   L::Cpp,
                      L::Java, L::Ruby,       L::Php,        L::Shell, L::Yaml,   L::Toml, L::Html, L::Css, L::Sql};

// Creates an engine for the language and records the creation error as a test failure; the tests
// assume creation succeeds for each language in kAll.
SyntaxEngine make(L language) {
  auto engine = new_syntax_engine(language);
  EXPECT_TRUE(engine.has_value()) << engine.error();
  return std::move(*engine);
}

// Runs a full parse and highlight; on failure it records the error and returns an empty list so
// the calling test can keep going.
std::vector<HighlightToken> full(SyntaxEngine& engine, std::string_view text) {
  auto tokens = parse_and_highlight(engine, text);
  EXPECT_TRUE(tokens.has_value()) << tokens.error();
  return tokens.value_or(std::vector<HighlightToken>{});
}

// True only when some token has exactly this range and this capture; the same range under another
// capture does not count.
bool has(const std::vector<HighlightToken>& tokens, std::uint64_t start, std::uint64_t end, std::string_view capture) {
  return std::ranges::any_of(tokens,
                             [&](const HighlightToken& t) { return t.start_byte == start && t.end_byte == end && t.capture == capture; });
}

// Orders by start byte, then end byte; two tokens with the same range compare equal either way, so
// duplicates like the Ruby pair still count as sorted.
bool sorted(const std::vector<HighlightToken>& tokens) {
  return std::ranges::is_sorted(tokens, [](const HighlightToken& a, const HighlightToken& b) {
    return a.start_byte != b.start_byte ? a.start_byte < b.start_byte : a.end_byte < b.end_byte;
  });
}

// The byte lengths identify the grammar releases the program ships with.
TEST(BundledQueries, LengthsIdentifyTheShippedReleases) {
  // Exact byte sizes of each language's bundled highlight query; editing any query text changes
  // its number here.
  const std::vector<std::pair<L, std::size_t>> lengths = {
      {L::Rust, 3527}, {L::JavaScript, 2739}, {L::TypeScript, 515}, {L::Tsx, 515},   {L::Python, 1957}, {L::Json, 172},
      {L::Go, 1421},   {L::C, 1432},          {L::Cpp, 2372},       {L::Java, 2064}, {L::Ruby, 2377},   {L::Php, 2940},
      {L::Shell, 577}, {L::Yaml, 962},        {L::Toml, 501},       {L::Html, 197},  {L::Css, 1144},    {L::Sql, 7775}};
  for (const auto& [language, bytes] : lengths) {
    EXPECT_EQ(detail::highlights_query_of(language).size(), bytes) << highlight_language_label(language);
  }
  // The C++ additions alone, kept apart from the C query they are joined to.
  EXPECT_EQ(detail::kcpp_highlights.size(), 939u);
  // The C++ query is the C query, a newline, then the C++ additions, in that order.
  EXPECT_EQ(build_cpp_highlights_query(), std::string(detail::kc_highlights) + "\n" + std::string(detail::kcpp_highlights));
  // Built once: the same text every time.
  EXPECT_EQ(build_cpp_highlights_query().data(), build_cpp_highlights_query().data());
}

TEST(Engine, EveryGrammarLoadsAtAbi14AndStartsWithoutATree) {
  for (L language : kAll) {
    SCOPED_TRACE(std::string(highlight_language_label(language)));
    // Every grammar must report ABI version 14 to the tree-sitter runtime.
    EXPECT_EQ(ts_language_abi_version(detail::grammar_of(language)), 14u);
    auto engine = make(language);
    EXPECT_EQ(engine.language(), language);
    // A new engine has no tree until its first full parse, which the refused-edit test relies on.
    EXPECT_FALSE(engine.has_tree());
    // An empty text gives no tokens but a tree.
    EXPECT_TRUE(full(engine, "").empty());
    // Even an empty parse leaves a tree, so an edit may follow it.
    EXPECT_TRUE(engine.has_tree());
  }
}

TEST(Engine, LabelsAreTheGrammarNames) {
  std::vector<std::string> labels;
  for (L language : kAll) labels.emplace_back(highlight_language_label(language));
  EXPECT_EQ(labels, (std::vector<std::string>{"Rust", "JavaScript", "TypeScript", "Tsx", "Python", "Json", "Go", "C", "Cpp", "Java", "Ruby",
                                              "Php", "Shell", "Yaml", "Toml", "Html", "Css", "Sql"}));
}

TEST(Engine, TokensAreSortedAndDuplicatesKeepMatchOrder) {
  auto ruby = make(L::Ruby);
  // A plain identifier is captured by two patterns: "variable" first, then "function.method".
  const auto tokens = full(ruby, "foo\n");
  // Both captures survive: tokens with identical ranges are not merged, and they stay in the order
  // the query's patterns matched.
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[0], (HighlightToken{0, 3, "variable"}));
  EXPECT_EQ(tokens[1], (HighlightToken{0, 3, "function.method"}));

  auto rust = make(L::Rust);
  // Byte offsets in this text: "fn" is [0,2), the quoted "hi" with its quotes is [20,24) and "//
  // done" is [26,33).
  const auto rust_tokens = full(rust, "fn main() { let s = \"hi\"; // done\n}\n");
  EXPECT_TRUE(sorted(rust_tokens));
  EXPECT_TRUE(has(rust_tokens, 0, 2, "keyword"));
  EXPECT_TRUE(has(rust_tokens, 20, 24, "string"));
  EXPECT_TRUE(has(rust_tokens, 26, 33, "comment"));
}

TEST(Engine, CppCarriesTheCQueryAndItsOwnAdditions) {
  auto cpp = make(L::Cpp);
  // "// c" is [0,4); after the newline "class" is [5,10); "nullptr" starts at 31 and is seven
  // bytes long, so it is [31,38).
  const std::string text = "// c\nclass A { public: int x = nullptr; };\n";
  const auto tokens = full(cpp, text);
  EXPECT_TRUE(has(tokens, 0, 4, "comment"));     // from the C query
  EXPECT_TRUE(has(tokens, 5, 10, "keyword"));    // "class", from the C++ query
  EXPECT_TRUE(has(tokens, 31, 38, "constant"));  // "nullptr", C++ only
}

TEST(Engine, TypeScriptGetsOnlyItsOwnQuery) {
  for (L language : {L::TypeScript, L::Tsx}) {
    auto ts = make(language);
    const auto tokens = full(ts, "// note\nconst s: string = \"x\"; /* c */ let n: number = 1;\n");
    EXPECT_FALSE(tokens.empty());
    // "string" follows "// note\nconst s: " and so sits at [17,23).
    EXPECT_TRUE(has(tokens, 17, 23, "type.builtin"));
    // The text holds a string and two comments, yet no token may carry those captures, which shows
    // these languages run their query with nothing joined in front, unlike C++.
    for (const auto& t : tokens) {
      EXPECT_NE(t.capture, "string");
      EXPECT_NE(t.capture, "comment");
    }
  }
}

using test_edits::edit_between;

// Checks the edit against the engine's tree and the new text, then applies it.
Result<EditHighlights> reparse(SyntaxEngine& engine, std::string_view text, const SyntaxEdit& edit) {
  // check_edit validates the edit against the engine's current tree and the new text; its failure
  // carries an expected description, which becomes the error string here.
  auto checked = check_edit(engine, text, edit);
  if (!checked) return std::unexpected("the edit does not fit: " + checked.error().expected);
  // Only a checked edit reaches the incremental reparse.
  return reparse_after_edit(engine, text, *checked);
}

TEST(Engine, EditInsideAStringChangesNoSyntax) {
  auto rust = make(L::Rust);
  const std::string before = "fn a() {}\nlet s = \"abc\";\nfn b() {}\n";
  const std::string after = "fn a() {}\nlet s = \"abXc\";\nfn b() {}\n";
  // A full parse comes first so the engine has a tree for the edit to apply to.
  full(rust, before);
  const auto at = before.find("c\"");
  // An insertion: start and old end are both at, new end is at+1, adding "X" before the string's
  // final "c".
  auto edited = reparse(rust, after, edit_between(before, after, at, at, at + 1));
  ASSERT_TRUE(edited.has_value()) << edited.error();
  // The reported range is exactly the inserted byte, since the edit changes no syntax.
  EXPECT_EQ(edited->changed, (ChangedRange{at, at + 1}));
  // Only the string's matches meet that range; the string comes whole.
  const auto string_start = after.find('"');
  // In the new text the literal "abXc" with its quotes is six bytes long.
  EXPECT_TRUE(has(edited->tokens, string_start, string_start + 6, "string"));
  // Each returned token meets [at, at+1], counting a token that only touches either end.
  for (const auto& t : edited->tokens) EXPECT_TRUE(t.start_byte <= at + 1 && t.end_byte >= at) << t.capture;
}

TEST(Engine, EditInsideACommentReturnsItWhole) {
  auto c = make(L::C);
  const std::string before = "int a;\n/* one\n two */ int x;\n";
  const std::string after = "int a;\n/* one\n tw!o */ int x;\n";
  full(c, before);
  // Offset of the "o" in "two"; the edit inserts "!" in front of it.
  const auto at = before.find("o */");
  auto edited = reparse(c, after, edit_between(before, after, at, at, at + 1));
  ASSERT_TRUE(edited.has_value()) << edited.error();
  EXPECT_EQ(edited->changed, (ChangedRange{at, at + 1}));
  // Only the comment meets the inserted byte, and it comes back whole: it starts at 7 after "int
  // a;\n" and, with the extra byte, ends at 22.
  ASSERT_EQ(edited->tokens.size(), 1u);
  EXPECT_EQ(edited->tokens[0], (HighlightToken{7, 22, "comment"}));
}

TEST(Engine, EditReportsTheChangedSyntax) {
  auto c = make(L::C);
  const std::string before = "/* one\n two */ int x;\nint y;\n";
  // Closing the comment earlier turns " two */" into code.
  const std::string after = "/* one */\n two */ int x;\nint y;\n";
  // Before the edit the comment runs across both lines, [0,14).
  EXPECT_TRUE(has(full(c, before), 0, 14, "comment"));
  auto edited = reparse(c, after, edit_between(before, after, 6, 6, 9));
  ASSERT_TRUE(edited.has_value()) << edited.error();
  // The bounds are loose because the parser decides how much syntax changed; the range must at
  // least cover "two".
  EXPECT_LE(edited->changed.start_byte, 11u);
  EXPECT_GE(edited->changed.end_byte, 14u);
  EXPECT_TRUE(has(edited->tokens, 11, 14, "variable"));
  EXPECT_TRUE(sorted(edited->tokens));
  // Nothing of the untouched last line is returned.
  for (const auto& t : edited->tokens) EXPECT_LT(t.start_byte, after.find("int y"));

  // The engine keeps the new tree: a second edit builds on it.
  const std::string again = "/* one */\n two */ int z;\nint y;\n";
  // x is 22 in the edited text; the second edit replaces that one byte with "z", so old and new
  // end are both x+1.
  const auto x = after.find('x');
  auto second = reparse(c, again, edit_between(after, again, x, x + 1, x + 1));
  ASSERT_TRUE(second.has_value());
  // A same-length replacement that keeps the syntax reports just that byte.
  EXPECT_EQ(second->changed, (ChangedRange{x, x + 1}));
  // The ";" only touches the range, but the page replaces what touches it, so it comes along.
  EXPECT_EQ(second->tokens, (std::vector<HighlightToken>{{x, x + 1, "variable"}, {x + 1, x + 2, "delimiter"}}));
}

// Runs every grammar, its scanner and its query (predicates included) over real text and an
// edit of it; the sanitizer builds watch this one.
TEST(Engine, EveryGrammarHighlightsAndReparsesASample) {
  // One short text per language, chosen to include constructs such as raw and template strings,
  // interpolation, heredocs, embedded scripts and YAML block scalars.
  const std::vector<std::pair<L, std::string>> samples = {
      {L::Rust, "fn main() {\n    let s = \"hi\"; // note\n    let v = Vec::new();\n}\n"},
      {L::JavaScript, "function f(a) {\n  const s = `t${a}`; // note\n  return console.log(/x+/g);\n}\n"},
      {L::TypeScript, "interface P { name: string; }\nfunction f<T>(x: P): void { return new Foo(); }\n"},
      {L::Tsx, "let e = <div className=\"x\">{n as number}</div>;\nlet y: string = Bar;\n"},
      {L::Python, "def f(x):\n    # note\n    return len(f\"hi {x}\")\n\nclass A:\n    pass\n"},
      {L::Json, "{\"key\": \"va\\nlue\", \"n\": [1, 2.5e3], \"t\": true, \"z\": null}\n"},
      {L::Go, "package main\n\n// note\nfunc main() {\n\ts := `hi`\n\tprintln(len(s))\n}\n"},
      {L::C, "#include <stdio.h>\n/* note */\nint main(void) {\n  return printf(\"hi\\n\") + MAX;\n}\n"},
      {L::Cpp, "// note\nnamespace n {\ntemplate <class T> class A { public: T x = nullptr; };\n}\nauto s = R\"(hi)\";\n"},
      {L::Java, "// note\npublic class A {\n  static final int MAX = 1;\n  @Override String s() { return \"hi\"; }\n}\n"},
      {L::Ruby, "# note\ndef f(x)\n  puts \"hi #{x}\"\n  __FILE__ if x =~ /a/\nend\n"},
      {L::Php, "<?php\n// note\nclass A {\n  function __construct() { echo \"hi $x\"; return $this; }\n}\n"},
      {L::Shell, "#!/bin/sh\n# note\nif [ -n \"$HOME\" ]; then\n  ls -la <<EOF\nhi\nEOF\nfi\n"},
      {L::Yaml, "# note\nkey: \"value\"\nlist:\n  - 1\n  - true\nblock: |\n  text\n"},
      {L::Toml, "# note\n[table]\nkey = \"value\"\nn = 1\ndate = 1979-05-27T07:32:00Z\n"},
      {L::Html, "<!-- note -->\n<div class=\"x\">hi<script>let a = 1;</script></div>\n"},
      {L::Css, "/* note */\n.a > #b { --main: 1px; color: red !important; }\n@media screen {}\n"},
      {L::Sql, "-- note\nSELECT name, COUNT(*) FROM users WHERE id = 1 AND x LIKE 'a%';\n"},
  };
  // Keeps the table in step with kAll.
  ASSERT_EQ(samples.size(), std::size(kAll));
  for (const auto& [language, before] : samples) {
    SCOPED_TRACE(std::string(highlight_language_label(language)));
    auto engine = make(language);
    const auto tokens = full(engine, before);
    // At least three tokens, so each query is shown to produce output.
    EXPECT_GE(tokens.size(), 3u);
    EXPECT_TRUE(sorted(tokens));
    // No token may reach past the end of the text.
    for (const auto& t : tokens) EXPECT_LE(t.end_byte, before.size());
    // Delete the first line break: it changes syntax in every grammar.
    const auto lf = before.find('\n');
    std::string after = before;
    after.erase(lf, 1);
    // A deletion: start lf, old end lf+1, new end back at lf.
    auto edited = reparse(engine, after, edit_between(before, after, lf, lf + 1, lf));
    ASSERT_TRUE(edited.has_value()) << edited.error();
    EXPECT_LE(edited->changed.start_byte, edited->changed.end_byte);
    // The changed range must lie inside the new, shorter text.
    EXPECT_LE(edited->changed.end_byte, after.size());
    EXPECT_TRUE(sorted(edited->tokens));
    // A full parse of the edited text agrees with the incremental tree on the changed range.
    auto fresh = make(language);
    std::vector<HighlightToken> expected;
    // Keeps reference tokens that overlap the changed range by at least one byte; tokens that
    // merely touch an end are not demanded.
    for (const auto& t : full(fresh, after))
      if (t.start_byte < edited->changed.end_byte && t.end_byte > edited->changed.start_byte) expected.push_back(t);
    // Only inclusion is checked, so the incremental reply may return extra tokens, such as ones
    // touching the range.
    for (const auto& t : expected) EXPECT_TRUE(has(edited->tokens, t.start_byte, t.end_byte, t.capture)) << t.capture;
  }
}

TEST(Engine, EditWithoutATreeIsRefused) {
  auto json = make(L::Json);
  // A default edit on an engine that has never parsed has no tree to apply to and must fail.
  EXPECT_FALSE(reparse(json, "{}", SyntaxEdit{}).has_value());
}

}  // namespace
}  // namespace quorlix::syntax
