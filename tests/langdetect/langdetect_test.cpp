/*
 * Pins how the language detector behaves: the extension table, content scoring for the ambiguous
 * .h and .m extensions, the fallback guesses, the editor mode chosen from a detection,
 * last-path-component extraction and the 4096-byte head taken from a text. Each table row goes
 * through detect_file_language and its result is then fed to editor_mode_for_file, so a scoring
 * change shows up both as a wrong detection and as a wrong mode. expect turns a candidate list
 * into the full detection the code must return.
 */
#include "langdetect/langdetect.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorlix::langdetect {

// Found by argument-dependent lookup, so gtest prints a failing LanguageDetection as its top
// language, its confidence and every candidate instead of raw bytes.
void PrintTo(const LanguageDetection& d, std::ostream* os) {
  *os << d.language << ' ' << d.confidence << " [";
  for (const auto& c : d.candidates) *os << ' ' << c.language << ' ' << c.confidence;
  *os << " ]";
}

namespace {

using Candidates = std::vector<LanguageCandidate>;

// The top language and confidence are copied from the first candidate, so the list must not be
// empty: front() on an empty vector is undefined.
LanguageDetection expect(Candidates candidates) { return {candidates.front().language, candidates.front().confidence, candidates}; }

struct NameCase {
  std::string name;
  std::string language;
  float confidence;
  std::string mode;
};

// Every row of the extension table, plus the names that must miss it.
TEST(DetectByName, ExtensionTableAndMisses) {
  // A table hit scores 0.95 and a miss falls back to Plain Text at 0.3. The mode follows the
  // language (markdown for Markdown, plaintext for Plain Text, code otherwise), except for the
  // dot-less names at the end.
  const std::vector<NameCase> cases = {
      {"a.py", "Python", 0.95f, "code"},
      {"a.pyw", "Python", 0.95f, "code"},
      {"a.rs", "Rust", 0.95f, "code"},
      {"a.js", "JavaScript", 0.95f, "code"},
      {"a.mjs", "JavaScript", 0.95f, "code"},
      {"a.cjs", "JavaScript", 0.95f, "code"},
      {"a.jsx", "JavaScript (JSX)", 0.95f, "code"},
      {"a.ts", "TypeScript", 0.95f, "code"},
      {"a.tsx", "TypeScript (TSX)", 0.95f, "code"},
      {"a.go", "Go", 0.95f, "code"},
      {"a.c", "C", 0.95f, "code"},
      {"a.cpp", "C++", 0.95f, "code"},
      {"a.cc", "C++", 0.95f, "code"},
      {"a.cxx", "C++", 0.95f, "code"},
      {"a.hpp", "C++", 0.95f, "code"},
      {"a.hh", "C++", 0.95f, "code"},
      {"a.java", "Java", 0.95f, "code"},
      {"a.rb", "Ruby", 0.95f, "code"},
      {"a.php", "PHP", 0.95f, "code"},
      {"a.sh", "Shell", 0.95f, "code"},
      {"a.bash", "Shell", 0.95f, "code"},
      {"a.zsh", "Shell", 0.95f, "code"},
      {"a.json", "JSON", 0.95f, "code"},
      {"a.yaml", "YAML", 0.95f, "code"},
      {"a.yml", "YAML", 0.95f, "code"},
      {"a.toml", "TOML", 0.95f, "code"},
      {"a.html", "HTML", 0.95f, "code"},
      {"a.htm", "HTML", 0.95f, "code"},
      {"a.css", "CSS", 0.95f, "code"},
      {"a.scss", "SCSS", 0.95f, "code"},
      {"a.less", "Less", 0.95f, "code"},
      {"a.sql", "SQL", 0.95f, "code"},
      {"a.kt", "Kotlin", 0.95f, "code"},
      {"a.kts", "Kotlin", 0.95f, "code"},
      {"a.swift", "Swift", 0.95f, "code"},
      {"a.cs", "C#", 0.95f, "code"},
      {"a.md", "Markdown", 0.95f, "markdown"},
      {"a.markdown", "Markdown", 0.95f, "markdown"},
      {"a.mdx", "Markdown", 0.95f, "markdown"},
      {"a.txt", "Plain Text", 0.95f, "plaintext"},
      {"a.log", "Plain Text", 0.95f, "plaintext"},
      {"a.xml", "XML", 0.95f, "code"},
      {"a.ini", "INI", 0.95f, "code"},
      {"a.dockerfile", "Dockerfile", 0.95f, "code"},
      {"a.lua", "Lua", 0.95f, "code"},
      {"a.pl", "Perl", 0.95f, "code"},
      {"a.r", "R", 0.95f, "code"},
      {"a.scala", "Scala", 0.95f, "code"},
      {"a.dart", "Dart", 0.95f, "code"},
      {"a.vue", "Vue", 0.95f, "code"},
      // Case folding is ASCII only; the language still decides the mode.
      {"README.TXT", "Plain Text", 0.95f, "plaintext"},
      {"App.JSX", "JavaScript (JSX)", 0.95f, "code"},
      {"NOTES.MD", "Markdown", 0.95f, "markdown"},
      {"x.Rs", "Rust", 0.95f, "code"},
      // Only the last dot counts.
      {"archive.tar.gz", "Plain Text", 0.3f, "plaintext"},
      {"lib.min.js", "JavaScript", 0.95f, "code"},
      // No rule for whole names; no extension; a trailing dot; a non-ASCII extension stays as it is.
      {"Makefile", "Plain Text", 0.3f, "plaintext"},
      {"LICENSE", "Plain Text", 0.3f, "plaintext"},
      {"Dockerfile", "Plain Text", 0.3f, "plaintext"},
      {"main.rs.", "Plain Text", 0.3f, "plaintext"},
      {"", "Plain Text", 0.3f, "plaintext"},
      {"x.\xC3\x89S", "Plain Text", 0.3f, "plaintext"},
      {".bashrc", "Plain Text", 0.3f, "plaintext"},
      {".json", "JSON", 0.95f, "code"},
      // The mode takes a dot-less name as its own extension.
      {"md", "Plain Text", 0.3f, "markdown"},
      {"MARKDOWN", "Plain Text", 0.3f, "markdown"},
      {"mdx", "Plain Text", 0.3f, "markdown"},
  };
  for (const auto& c : cases) {
    // Labels every failure in this iteration with the file name, since the checks themselves don't
    // print it.
    SCOPED_TRACE(c.name);
    const auto d = detect_file_language(c.name, std::nullopt);
    EXPECT_EQ(d, expect({{c.language, c.confidence}}));
    EXPECT_EQ(editor_mode_for_file(c.name, d), c.mode);
    // A head never changes a table hit.
    EXPECT_EQ(detect_file_language(c.name, "@interface class namespace classdef"), d);
  }
}

// label names the row in failure output; head is nullopt when no text was read, which the rows
// below compare with a blank head.
struct HeadCase {
  std::string label;
  std::string name;
  std::optional<std::string> head;
  Candidates candidates;
  std::string mode;
};

// For .h, no usable text gives C 0.4, C++ 0.35 and Objective-C 0.25, and non-blank text with no
// markers gives 0.55, 0.3 and 0.2. One distinct C++ marker gives 0.6, two give 0.75 and all of
// them stop at 0.9; C then drops to 0.2 and the other family to 0.0 unless it has markers of its
// own. In these rows a top score up to 0.55 yields plaintext mode and 0.6 or more yields code.
TEST(DetectByContent, HeaderAndMFiles) {
  // For .m the split is Objective-C 0.5 to MATLAB 0.3. A "function " line and a "%" line count
  // after leading blanks, one piece of MATLAB evidence gives 0.6, and the all-evidence row reaches
  // 0.9. On equal scores Objective-C stays first, and MATLAB leads only when strictly higher.
  const std::vector<HeadCase> cases = {
      {"h without head", "a.h", std::nullopt, {{"C", 0.4f}, {"C++", 0.35f}, {"Objective-C", 0.25f}}, "plaintext"},
      {"h with blank head", "a.h", " \r\n\t\n\xE3\x80\x80", {{"C", 0.4f}, {"C++", 0.35f}, {"Objective-C", 0.25f}}, "plaintext"},
      {"hidden .h", ".h", std::nullopt, {{"C", 0.4f}, {"C++", 0.35f}, {"Objective-C", 0.25f}}, "plaintext"},
      {"upper-case H", "A.H", "int f(void);", {{"C", 0.55f}, {"C++", 0.3f}, {"Objective-C", 0.2f}}, "plaintext"},
      {"plain C", "a.h", "#include <stdio.h>\nint f(void);\n", {{"C", 0.55f}, {"C++", 0.3f}, {"Objective-C", 0.2f}}, "plaintext"},
      {"C++ two markers", "a.h", "class A {\npublic:\n int x;\n};", {{"C++", 0.75f}, {"C", 0.2f}, {"Objective-C", 0.0f}}, "code"},
      {"C++ every marker",
       "a.h",
       "class namespace template<T> template <U> a::b public: private: protected:",
       {{"C++", 0.9f}, {"C", 0.2f}, {"Objective-C", 0.0f}},
       "code"},
      {"repeats count once", "a.h", "class A; class B; class C;", {{"C++", 0.6f}, {"C", 0.2f}, {"Objective-C", 0.0f}}, "code"},
      {"tie goes to Objective-C", "a.h", "@interface Foo\nclass Bar", {{"Objective-C", 0.6f}, {"C++", 0.6f}, {"C", 0.2f}}, "code"},
      {"every Objective-C marker",
       "a.h",
       "#import <x>\n@interface A\n@property int x;\n@end\n@implementation A",
       {{"Objective-C", 0.9f}, {"C", 0.2f}, {"C++", 0.0f}},
       "code"},
      {"three Objective-C markers beat two C++",
       "a.h",
       "#import <x>\n@interface A : B::C\n@end\nclass ",
       {{"Objective-C", 0.85f}, {"C++", 0.6f}, {"C", 0.2f}},
       "code"},
      // Trimmed before counting: the trailing blank of "class " goes.
      {"trailing class is trimmed", "a.h", "int x;\nclass ", {{"C", 0.55f}, {"C++", 0.3f}, {"Objective-C", 0.2f}}, "plaintext"},
      {"markers are case-sensitive",
       "a.h",
       "CLASS X; @INTERFACE NAMESPACE y",
       {{"C", 0.55f}, {"C++", 0.3f}, {"Objective-C", 0.2f}},
       "plaintext"},
      {"m without head", "a.m", std::nullopt, {{"Objective-C", 0.5f}, {"MATLAB", 0.3f}}, "plaintext"},
      {"m with text but no evidence", "a.m", "x = 1;\n", {{"Objective-C", 0.5f}, {"MATLAB", 0.3f}}, "plaintext"},
      {"indented function line", "a.m", "x = 1;\n    function y = f(x)\n", {{"MATLAB", 0.6f}, {"Objective-C", 0.0f}}, "code"},
      {"function without blank is no evidence", "a.m", "functions(1)\n", {{"Objective-C", 0.5f}, {"MATLAB", 0.3f}}, "plaintext"},
      {"all MATLAB evidence",
       "a.m",
       "classdef A\n% note\r\nfunction f()\nendfunction\n",
       {{"MATLAB", 0.9f}, {"Objective-C", 0.0f}},
       "code"},
      {"CRLF comment line", "a.m", "x = 1;\r\n\t% comment\r\ny = 2;\r\n", {{"MATLAB", 0.6f}, {"Objective-C", 0.0f}}, "code"},
      {"percent inside a line is no evidence", "a.m", "x = 5 % 2;", {{"Objective-C", 0.5f}, {"MATLAB", 0.3f}}, "plaintext"},
      {"Objective-C source",
       "a.m",
       "#import <Foundation/Foundation.h>\n@implementation A\n@end",
       {{"Objective-C", 0.85f}, {"MATLAB", 0.0f}},
       "code"},
      {"tie keeps Objective-C first", "a.m", "#import <x>\n% comment", {{"Objective-C", 0.6f}, {"MATLAB", 0.6f}}, "code"},
      {"MATLAB wins when strictly higher", "a.m", "@end\n% a\nfunction f\n", {{"MATLAB", 0.75f}, {"Objective-C", 0.6f}}, "code"},
      {"capital Classdef counts nothing", "a.m", "Classdef A", {{"Objective-C", 0.5f}, {"MATLAB", 0.3f}}, "plaintext"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The head is passed exactly as the row holds it, so nullopt and blank text both reach the
    // detector.
    const auto d = detect_file_language(c.name, c.head);
    EXPECT_EQ(d, expect(c.candidates));
    EXPECT_EQ(editor_mode_for_file(c.name, d), c.mode);
  }
}

// fallback_language_guess takes the extension without its dot. text_contains takes the needle
// first and matches case-sensitively, which the marker rows above rely on.
TEST(Fallback, OnlyHAndMHaveAlternatives) {
  EXPECT_EQ(fallback_language_guess("h"), expect({{"C", 0.4f}, {"C++", 0.35f}, {"Objective-C", 0.25f}}));
  EXPECT_EQ(fallback_language_guess("m"), expect({{"Objective-C", 0.5f}, {"MATLAB", 0.3f}}));
  EXPECT_EQ(fallback_language_guess("rs"), expect({{"Plain Text", 0.3f}}));
  EXPECT_TRUE(text_contains("::", "a::b"));
  EXPECT_FALSE(text_contains("Class", "class"));
}

TEST(Paths, LastComponent) {
  // Trailing slashes and a final "." are dropped before the last component is taken. Root, empty,
  // "." and paths ending in ".." give no name, and a byte that is not valid UTF-8 is replaced
  // rather than rejected.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"/home/a/x.rs", "x.rs"},
      {"dir/x.rs/", "x.rs"},
      {"x.rs", "x.rs"},
      {"dir/x.rs/.", "x.rs"},
      {"/", std::nullopt},
      {"", std::nullopt},
      {"a/..", std::nullopt},
      {".", std::nullopt},
      {"..", std::nullopt},
      {"untitled-3", "untitled-3"},
      {"d/a\xFF.rs", "a\xEF\xBF\xBD.rs"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(file_name_component(path), name) << path;
}

TEST(Utf8, HeadEndsOnACharacterBoundary) {
  std::string text(4094, 'a');
  text += "\xE2\x82\xAC";  // bytes 4094..4096: byte 4096 is inside the euro sign
  text += "tail";
  // The cap is 4096 bytes, but cutting there would leave part of a character, so the head ends at
  // 4094, before that character begins.
  EXPECT_EQ(text_head(text).size(), 4094u);
  // Text shorter than the cap comes back whole.
  EXPECT_EQ(text_head(text.substr(0, 100)).size(), 100u);
  // All-ASCII text longer than the cap is cut exactly at 4096.
  EXPECT_EQ(text_head(std::string(5000, 'b')).size(), 4096u);
}

}  // namespace
}  // namespace quorlix::langdetect
