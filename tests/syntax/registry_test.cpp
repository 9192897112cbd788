/*
 * Tests the registry's commands. highlight_document resolves a language from an override or from
 * the key and text, keeps one engine per key, and can limit tokens to a byte window.
 * apply_syntax_edit reparses a stored key incrementally or highlights in full, and
 * forget_syntax_state drops a key. The helpers read the registry's locked map directly to check
 * what was stored. Unsupported languages answer without storing anything, and a poisoned lock
 * turns each command that takes it into an error.
 */
#include "syntax/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace quorlix::syntax {
namespace {

using L = HighlightLanguage;

// Reads the stored engine's language for a key; returns nullopt when the lock yields nothing or
// the key has no entry.
std::optional<L> stored_language(SyntaxRegistry& registry, const std::string& key) {
  auto engines = registry.engines.lock();
  if (!engines) return std::nullopt;
  auto it = (*engines)->find(key);
  if (it == (*engines)->end()) return std::nullopt;
  return it->second.engine.language();
}

// Number of keys that have a stored engine.
std::size_t entries(SyntaxRegistry& registry) { return (*registry.engines.lock())->size(); }

// Wraps highlight_document, with no window and no override by default; a failure is recorded and
// an empty response returned.
HighlightResponse highlight(SyntaxRegistry& r, const std::string& key, std::string_view source, std::optional<std::uint64_t> start = {},
                            std::optional<std::uint64_t> end = {}, std::optional<std::string> language = {}) {
  auto response = highlight_document(r, key, source, start, end, language);
  EXPECT_TRUE(response.has_value()) << response.error();
  return response.value_or(HighlightResponse{});
}

TEST(LanguageNames, DisplayNamesMapExactly) {
  const std::vector<std::pair<std::string, std::optional<L>>> cases = {
      {"Rust", L::Rust},
      {"JavaScript", L::JavaScript},
      {"JavaScript (JSX)", L::JavaScript},
      {"TypeScript", L::TypeScript},
      {"TypeScript (TSX)", L::Tsx},
      {"Python", L::Python},
      {"JSON", L::Json},
      {"Go", L::Go},
      {"C", L::C},
      {"C++", L::Cpp},
      {"Java", L::Java},
      {"Ruby", L::Ruby},
      {"PHP", L::Php},
      {"Shell", L::Shell},
      {"YAML", L::Yaml},
      {"TOML", L::Toml},
      {"HTML", L::Html},
      {"CSS", L::Css},
      {"SQL", L::Sql},
      // Labels, other cases and unhighlighted languages are not display names of a grammar.
      {"rust", std::nullopt},
      {"Cpp", std::nullopt},
      {"Tsx", std::nullopt},
      {"Json", std::nullopt},
      {"Markdown", std::nullopt},
      {"Objective-C", std::nullopt},
      {"Plain Text", std::nullopt},
      {"", std::nullopt},
      {"Rust ", std::nullopt},
  };
  // Names match byte for byte, so other cases, a trailing space and the internal labels all fail;
  // both JavaScript names map to one grammar, while the TSX name maps to Tsx.
  for (const auto& [name, language] : cases) EXPECT_EQ(highlight_language_from_name(name), language) << name;
}

TEST(Highlight, UnsupportedLanguagesTouchNothing) {
  SyntaxRegistry r;
  for (auto [key, override_] : std::vector<std::pair<std::string, std::optional<std::string>>>{
           {"notes.md", std::nullopt}, {"x.rs", "Kotlin"}, {"Makefile", std::nullopt}, {"a.m", std::nullopt}}) {
    const auto response = highlight(r, key, "# title\n", {}, {}, override_);
    EXPECT_FALSE(response.supported);
    EXPECT_FALSE(response.language);
    EXPECT_TRUE(response.tokens.empty());
    EXPECT_FALSE(response.changed_range);
  }
  // No unsupported request leaves an entry behind.
  EXPECT_EQ(entries(r), 0u);
}

TEST(Highlight, HeadDecidesHeaderFiles) {
  SyntaxRegistry r;
  // Without markers a .h is C 0.55: highlighted with the C grammar.
  EXPECT_EQ(highlight(r, "/p/a.h", "int x;\n").language, L::C);
  // A namespace and a class in a header mark it as C++.
  EXPECT_EQ(highlight(r, "/p/b.h", "namespace n { class A {}; }\n").language, L::Cpp);
  EXPECT_FALSE(highlight(r, "/p/c.h", "@interface A\n@end\n").supported);  // Objective-C
  // Detection reads at most 4,096 bytes, cut back to a character boundary.
  std::string big(4094, ' ');
  big += "\xE2\x82\xAC class A { public: };";
  EXPECT_EQ(highlight(r, "/p/d.h", big).language, L::C);
}

TEST(Highlight, WindowKeepsOverlappingTokensWhole) {
  SyntaxRegistry r;
  // The comment is "// " plus 200 "x", so it is [0,203); the function follows the newline at 203.
  const std::string source = "// " + std::string(200, 'x') + "\nfn f() {}\n";
  const auto all = highlight(r, "a.rs", source);
  ASSERT_TRUE(all.supported);
  EXPECT_EQ(all.language, L::Rust);
  const auto window = highlight(r, "a.rs", source, 100, 200);
  // A window inside the comment returns only the comment, with its full range.
  ASSERT_EQ(window.tokens.size(), 1u);
  EXPECT_EQ(window.tokens[0], (HighlightToken{0, 203, "comment"}));
  // A window past the comment keeps the rest; an empty window keeps what spans it.
  EXPECT_EQ(highlight(r, "a.rs", source, 204).tokens.size(), all.tokens.size() - 1);
  // An empty window at 5 lies inside the comment and keeps it; at 0 it sits on the comment's start
  // and keeps nothing.
  EXPECT_EQ(highlight(r, "a.rs", source, 5, 5).tokens, window.tokens);
  EXPECT_TRUE(highlight(r, "a.rs", source, 0, 0).tokens.empty());
  // A plain highlight reports no changed range.
  EXPECT_FALSE(window.changed_range);
}

TEST(Highlight, OverrideAndLanguageChangesReplaceTheEngine) {
  SyntaxRegistry r;
  EXPECT_EQ(highlight(r, "doc-1", "x = 1\n", {}, {}, "Python").language, L::Python);
  EXPECT_EQ(stored_language(r, "doc-1"), L::Python);
  // A new override for the same key replaces its engine instead of adding a second one.
  EXPECT_EQ(highlight(r, "doc-1", "let x = 1;\n", {}, {}, "Rust").language, L::Rust);
  EXPECT_EQ(entries(r), 1u);
  EXPECT_EQ(stored_language(r, "doc-1"), L::Rust);
  // An unhighlighted language leaves the entry as it was.
  EXPECT_FALSE(highlight(r, "doc-1", "x", {}, {}, "Markdown").supported);
  EXPECT_EQ(stored_language(r, "doc-1"), L::Rust);
  // The JSX display name uses the JavaScript grammar and its label.
  EXPECT_EQ(highlight(r, "untitled", "<A/>;\n", {}, {}, "JavaScript (JSX)").language, L::JavaScript);
  // Keys are compared byte for byte: no path normalisation.
  highlight(r, "./a.rs", "fn f() {}");
  highlight(r, "a.rs", "fn f() {}");
  // doc-1, untitled, ./a.rs and a.rs: the two path spellings count as separate keys.
  EXPECT_EQ(entries(r), 4u);
}

TEST(Edit, UnknownKeyHighlightsInFullWithTheWholeRange) {
  SyntaxRegistry r;
  const std::string source = "package main\nfunc main() { println(len(\"x\")) }\n";
  // With no stored engine, the empty edit is not applied and the text is highlighted in full.
  auto response = apply_syntax_edit(r, "/m/main.go", source, SyntaxEdit{});
  ASSERT_TRUE(response.has_value());
  EXPECT_TRUE(response->supported);
  EXPECT_EQ(response->language, L::Go);
  // The reply covers the whole text and names the detected language.
  EXPECT_EQ(response->changed_range, (ChangedRange{0, source.size()}));
  EXPECT_EQ(response->tokens, highlight(r, "/m/main.go", source).tokens);
  // Unsupported keys give no range.
  auto markdown = apply_syntax_edit(r, "a.md", "# x", SyntaxEdit{});
  ASSERT_TRUE(markdown.has_value());
  EXPECT_FALSE(markdown->supported);
  EXPECT_FALSE(markdown->changed_range);
}

TEST(Edit, KnownKeyReparsesIncrementallyWithoutALabel) {
  SyntaxRegistry r;
  const std::string before = "{\"a\": 1,\n \"b\": 2}\n";
  const std::string after = "{\"a\": 1,\n \"b\": 23}\n";
  highlight(r, "d.json", before);
  const auto at = before.find('2') + 1;
  auto response = apply_syntax_edit(r, "d.json", after, SyntaxEdit{at, at, at + 1, 1, at - 9, 1, at - 9, 1, at - 8});
  ASSERT_TRUE(response.has_value());
  EXPECT_TRUE(response->supported);
  EXPECT_FALSE(response->language);  // the stored language is not named again
  ASSERT_TRUE(response->changed_range);
  EXPECT_LE(response->changed_range->start_byte, at);
  EXPECT_GE(response->changed_range->end_byte, at + 1);
  // The number "23" now spans [at-1, at+1).
  EXPECT_TRUE(std::ranges::any_of(
      response->tokens, [&](const HighlightToken& t) { return t.start_byte == at - 1 && t.end_byte == at + 1 && t.capture == "number"; }));
  // The key's language is kept even when the new text would be detected otherwise.
  EXPECT_EQ(stored_language(r, "d.json"), L::Json);
}

TEST(Edit, ForgetStartsOver) {
  SyntaxRegistry r;
  highlight(r, "k", "let x = 1;", {}, {}, "Rust");
  // Forgetting a key that was never stored also succeeds.
  EXPECT_TRUE(forget_syntax_state(r, "k").has_value());
  EXPECT_TRUE(forget_syntax_state(r, "never").has_value());
  EXPECT_EQ(entries(r), 0u);
  // Without the override the key names no language: the edit answers unsupported and stores nothing.
  auto response = apply_syntax_edit(r, "k", "let x = 2;", SyntaxEdit{});
  ASSERT_TRUE(response.has_value());
  // "k" has no extension, so without an override no language is detected.
  EXPECT_FALSE(response->supported);
  EXPECT_EQ(entries(r), 0u);
}

TEST(Registry, PoisonedLockFailsEveryCommandWithItsText) {
  SyntaxRegistry r;
  try {
    // Throwing while the guard is held leaves the lock poisoned, which the next assertion checks.
    auto guard = r.engines.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(r.engines.poisoned());
  // Each command returns the same fixed text; apply_syntax_edit wraps it in an EditFailure.
  EXPECT_EQ(highlight_document(r, "a.rs", "fn f() {}", {}, {}, {}).error(), "syntax registry mutex poisoned");
  EXPECT_EQ(apply_syntax_edit(r, "a.rs", "fn f() {}", SyntaxEdit{}).error(), EditFailure("syntax registry mutex poisoned"));
  EXPECT_EQ(forget_syntax_state(r, "a.rs").error(), "syntax registry mutex poisoned");
  // An unsupported language never takes the lock, so it still answers.
  EXPECT_FALSE(highlight_document(r, "a.md", "x", {}, {}, {})->supported);
}

}  // namespace
}  // namespace quorlix::syntax
