// The page keeps the marks of a windowed code document by mapping them through each edit and
// patching them with the reply to that edit: it drops every mark touching the reply's changed
// range (ends included) and adds every reply token touching it. Whatever the edit, the marks it
// ends with must be those of a fresh highlight of the same text.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "../support/sanitizer_scale.h"
#include "edit_text.h"
#include "page_marks.h"
#include "syntax/registry.h"

namespace quorlix::syntax {
namespace {

using test_edits::edit_between;
using namespace test_marks;

HighlightResponse fresh_highlight(SyntaxRegistry& registry, const std::string& text, const std::string& language) {
  auto reply = highlight_document(registry, "fresh", text, std::nullopt, std::nullopt, language);
  EXPECT_TRUE(reply.has_value());
  return reply.value_or(HighlightResponse{});
}

// Types or deletes one piece of `text` and checks the page's marks against a fresh highlight.
class EditRun {
 public:
  EditRun(std::string key, std::string text, std::string language)
      : key_(std::move(key)), language_(std::move(language)), text_(std::move(text)) {
    auto first = highlight_document(registry_, key_, text_, std::nullopt, std::nullopt, language_);
    EXPECT_TRUE(first.has_value() && first->supported);
    if (first) marks_ = marks_of(first->tokens);
  }

  // Replaces [start, old_end) by `inserted`; false once the marks differ from a fresh highlight.
  bool replace(std::size_t start, std::size_t old_end, std::string_view inserted) {
    std::string next = text_.substr(0, start) + std::string(inserted) + text_.substr(old_end);
    const SyntaxEdit edit = edit_between(text_, next, start, old_end, start + inserted.size());
    auto reply = apply_syntax_edit(registry_, key_, next, edit);
    EXPECT_TRUE(reply.has_value());
    if (!reply) return false;
    EXPECT_TRUE(reply->changed_range.has_value());
    marks_ = patched(marks_, edit, *reply);
    const auto expected = marks_of(fresh_highlight(registry_, next, language_).tokens);
    EXPECT_EQ(marks_, expected) << "after replacing [" << start << "," << old_end << ") of\n"
                                << text_ << "\nby \"" << inserted << "\", giving\n"
                                << next;
    text_ = std::move(next);
    return marks_ == expected;
  }

  [[nodiscard]] const std::string& text() const { return text_; }
  [[nodiscard]] const std::vector<Mark>& marks() const { return marks_; }

 private:
  SyntaxRegistry registry_;
  std::string key_, language_, text_;
  std::vector<Mark> marks_;
};

TEST(EditMarks, BackspaceAtTheEndOfATokenKeepsItsColour) {
  // (language, text, what to delete: the byte at the end of this needle)
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"JavaScript", "x = foo", "foo"},
      {"JSON", "{\"n\": 2.5}\n", "2.5"},
      {"Rust", "let a = b+foo;\n", "foo"},
      {"Python", "x = foo(1)\n", "foo"},
  };
  for (const auto& [language, text, needle] : cases) {
    SCOPED_TRACE(language + ": " + text);
    EditRun run("/doc/a", text, language);
    const auto end = text.find(needle) + needle.size();
    run.replace(end - 1, end, "");
  }
}

TEST(EditMarks, TypingNextToAPunctuationMarkKeepsItsColour) {
  // The reply left out a mark that only touches the edit, and the page drops those.
  EditRun run("/doc/a.rs", "fn f() { let x = ab; }\n", "Rust");
  const auto semi = run.text().find(';');
  run.replace(semi, semi, "c");            // "abc;"
  run.replace(semi, semi + 1, "d");        // "abd;"
  run.replace(semi + 1, semi + 1, "(x)");  // "abd(x);"
  run.replace(semi + 1, semi + 4, "");     // back to "abd;"
  run.replace(semi - 2, semi - 2, "é");    // before the identifier, after a space
}

TEST(EditMarks, AnArrowFunctionColoursTheNameItIsBoundToAtTheKeystroke) {
  // The name's colour comes from a pattern over the whole declaration, assignment or pair, whose
  // value the edit changes away from the name.
  const std::vector<std::tuple<std::string, std::string>> cases = {
      {"const handler = 1;\nhandler();\n", "1;"},
      {"let o = {\n  run: 1,\n  stop: 2,\n};\n", "1,"},
      {"obj.run = 1;\nobj.run();\n", "1;"},
  };
  for (const auto& [text, value] : cases) {
    SCOPED_TRACE(text);
    EditRun run("/doc/a.js", text, "JavaScript");
    const auto at = text.find(value);
    run.replace(at, at, "() => ");  // pasted whole
    run.replace(at, at + 6, "");    // and deleted again
    const std::string arrow = "() => ";
    for (std::size_t i = 0; i < arrow.size(); ++i) run.replace(at + i, at + i, arrow.substr(i, 1));  // typed key by key
    run.replace(at + 4, at + 5, "");                                                                 // the ">" of "=>" deleted
    run.replace(at + 4, at + 4, ">");                                                                // and typed again
  }
}

// Whole documents as users have them, in three of the page's languages.
struct Sample {
  std::string language;
  std::string text;
  std::string alphabet;  // what gets typed
};

const std::vector<Sample>& samples() {
  static const std::vector<Sample> kSamples = {
      {"Rust",
       "use std::io;\n\n/// Adds.\nfn add(a: i32, b: i32) -> i32 {\n    // sum\n    let s = \"a\\tb\";\n    let v = "
       "Vec::new();\n    if a > 0 { return a + b; }\n    println!(\"{}\", s);\n    a * 2.5 as i32\n}\n\nstruct P { x: u8 }\n",
       "abfnletx_ 12.\"'(){};:,\n/*!<>=+"},
      {"Python",
       "import os\n\n\ndef f(x, y=2):\n    \"\"\"Doc.\"\"\"\n    # note\n    if x > 1.5:\n        return len(\"hi\") + y\n    "
       "return None\n\n\nclass A(object):\n    def m(self):\n        print(f\"{self} {os.sep}\")\n",
       "abdefx_ 12.\"'()[]:,\n#=+"},
      {"JSON",
       "{\n  \"name\": \"quorlix\",\n  \"version\": 2.5,\n  \"list\": [1, 2, -3e2, true, false, null],\n  \"nested\": {\"a\": "
       "\"b\\n\", \"c\": {}}\n}\n",
       "ab 12.e-\"{}[]:,\ntrunl"},
  };
  return kSamples;
}

// Places worth editing: token ends and insides, and the rest of the text.
std::size_t pick_place(std::mt19937_64& rng, const std::string& text, const std::vector<Mark>& marks, int kind) {
  if (marks.empty() || kind == 2) return std::uniform_int_distribution<std::size_t>(0, text.size())(rng);
  const Mark& m = marks[std::uniform_int_distribution<std::size_t>(0, marks.size() - 1)(rng)];
  if (kind == 0) return m.to;
  return std::uniform_int_distribution<std::uint64_t>(m.from, m.to)(rng);
}

TEST(EditMarks, SeededRandomEditsKeepTheMarksOfAFreshHighlight) {
  constexpr int kSteps = 300;
  for (const auto& sample : samples()) {
    // In JSON, seeds 26 and 43 reach texts where the parser's changed ranges stop just short of
    // a token whose extent changed. A sanitizer build keeps those two and the first of the rest.
    const std::vector<std::uint64_t> seeds =
        test_support::kSanitized ? std::vector<std::uint64_t>{1, 26, 43} : std::vector<std::uint64_t>{1, 2, 3, 26, 43};
    for (std::uint64_t seed : seeds) {
      SCOPED_TRACE(sample.language + " seed " + std::to_string(seed));
      std::mt19937_64 rng(seed);
      EditRun run("/doc/sample", sample.text, sample.language);
      for (int step = 0; step < kSteps; ++step) {
        const std::string& text = run.text();
        const int place_kind = std::uniform_int_distribution<int>(0, 2)(rng);  // token end, inside, anywhere
        const std::size_t at = pick_place(rng, text, run.marks(), place_kind);
        const int what = std::uniform_int_distribution<int>(0, 3)(rng);
        bool same = true;
        if (what == 0 && at > 0) {
          same = run.replace(at - 1, at, "");  // backspace
        } else if (what == 1 && at < text.size()) {
          // Delete a stretch, often across a line break.
          const std::size_t len = std::uniform_int_distribution<std::size_t>(1, 12)(rng);
          same = run.replace(at, std::min(text.size(), at + len), "");
        } else {
          // Type one to three characters, sometimes a line break among them.
          std::string typed;
          const std::size_t len = std::uniform_int_distribution<std::size_t>(1, 3)(rng);
          for (std::size_t i = 0; i < len; ++i)
            typed += sample.alphabet[std::uniform_int_distribution<std::size_t>(0, sample.alphabet.size() - 1)(rng)];
          const std::size_t end = what == 3 ? std::min(text.size(), at + 1) : at;  // 3: replace a character
          same = run.replace(at, end, typed);
        }
        if (!same) break;  // the first difference tells; the rest would repeat it
        // Now and then back to the sample, so the text stays a document rather than noise.
        if (step % 60 == 59) run.replace(0, run.text().size(), sample.text);
      }
    }
  }
}

}  // namespace
}  // namespace quorlix::syntax
