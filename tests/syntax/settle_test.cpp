// When typing pauses, the page asks for its highlights to be put right: the engine parses the
// text from scratch and answers where the page's marks differ from that. Whatever the edits did
// to the incremental tree, the marks after a pause must be those of a fresh highlight.
//
// The run edits real files of every grammar as a user does (typing, backspaces, deleted
// stretches, comment and string openers, arrow functions, pasted lines, a window of a file that
// grows by scrolling), pausing after a few edits at a time.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../support/sanitizer_scale.h"
#include "edit_text.h"
#include "page_marks.h"
#include "samples.h"
#include "syntax/registry.h"

namespace quorlix::syntax {
namespace {

using namespace test_marks;
using test_edits::edit_between;

const StopCheck kNever = [] { return false; };

using test_samples::read_sample;

// One document as the page has it: its text, its marks, and the engine's parse state.
class PageRun {
 public:
  PageRun(std::string name, std::string text) : key_("/doc/" + name), fresh_key_("/fresh/" + name), text_(std::move(text)) {
    auto first = highlight_document(registry_, key_, text_, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_TRUE(first.has_value() && first->supported) << name;
    if (first) marks_ = marks_of(first->tokens);
  }

  // Replaces [start, old_end) by `inserted`; whether the marks then equal a fresh highlight.
  bool replace(std::size_t start, std::size_t old_end, std::string_view inserted) {
    std::string next = text_.substr(0, start) + std::string(inserted) + text_.substr(old_end);
    const SyntaxEdit edit = edit_between(text_, next, start, old_end, start + inserted.size());
    auto reply = apply_syntax_edit(registry_, key_, next, edit);
    EXPECT_TRUE(reply.has_value());
    if (!reply) return false;
    marks_ = patched(marks_, edit, *reply);
    text_ = std::move(next);
    return marks_ == fresh();
  }

  // The pause: the settle call and its answer laid over the marks.
  void pause(const StopCheck& stop = kNever) {
    auto settled = settle_highlights(registry_, key_, text_, stop);
    ASSERT_TRUE(settled.has_value());
    last_settled_ = settled->settled;
    if (settled->highlights) marks_ = laid(marks_, *settled->highlights);
  }

  [[nodiscard]] std::vector<Mark> fresh() {
    auto reply = highlight_document(registry_, fresh_key_, text_, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_TRUE(reply.has_value());
    return reply ? marks_of(reply->tokens) : std::vector<Mark>{};
  }

  [[nodiscard]] const std::string& text() const { return text_; }
  [[nodiscard]] const std::vector<Mark>& marks() const { return marks_; }
  [[nodiscard]] bool last_settled() const { return last_settled_; }
  SyntaxRegistry& registry() { return registry_; }
  [[nodiscard]] const std::string& key() const { return key_; }

 private:
  SyntaxRegistry registry_;
  std::string key_, fresh_key_, text_;
  std::vector<Mark> marks_;
  bool last_settled_ = false;
};

struct TypedSample {
  std::string file;
  std::vector<std::string> typed;  // besides the common pieces below, what this language's users type
};

const std::vector<TypedSample>& typed_samples() {
  static const std::vector<TypedSample> kSamples = {
      {"lines.rs", {"/*", "*/", "//", "'a", "r#\"", "::", "fn ", "#[", "!"}},
      {"server.js", {"() => ", "=>", "/*", "*/", "`", "${", "function ", "async ", "/"}},
      {"store.ts", {"() => ", "<T>", ": string", "/*", "*/", "`", "?.", "as "}},
      {"Panel.tsx", {"<div>", "</div>", "{", "() => ", "/*", "*/", "=\"", "/>"}},
      {"report.py", {"'''", "\"\"\"", "#", "def ", "class ", "f\"", ":\n    ", "lambda "}},
      {"package.json", {"\"", "{", "}", "[", "]", ":", ",", "\\"}},
      {"cache.go", {"/*", "*/", "`", "if ", "func ", ":= ", "go ", "chan "}},
      {"ring.c", {"/*", "*/", "#define ", "#if 0\n", "#endif\n", "'", "->", "struct "}},
      {"matrix.cpp", {"/*", "*/", "template <", ">", "R\"(", ")\"", "::", "#include <"}},
      {"Inventory.java", {"/*", "*/", "/**", "@Override\n", "\"\"\"\n", "->", "class ", "'"}},
      {"queue.rb", {"=begin\n", "=end\n", "#{", "do |x|", "end\n", "%w[", ":sym", "/"}},
      {"guestbook.php", {"<?php ", "?>", "/*", "*/", "$", "<<<EOT\n", "->", "#"}},
      {"backup.sh", {"$(", "`", "<<EOF\n", "EOF\n", "${", "#", "fi\n", "then\n"}},
      {"deploy.yaml", {"- ", ": ", "|\n", "&a", "*a", "#", "---\n", "  "}},
      {"config.toml", {"[", "]]", "\"\"\"", "'''", "#", " = ", "{", "}"}},
      {"index.html", {"<!--", "-->", "<div ", "</", ">", "=\"", "<script>", "&amp;"}},
      {"style.css", {"/*", "*/", "{", "}", ": ", ";", "@media ", "#"}},
      {"report.sql", {"/*", "*/", "--", "'", "SELECT ", "FROM ", "(", ")"}},
  };
  return kSamples;
}

const std::vector<std::string> kCommon = {"a", "x", "_", " ", "1", "\n", "(", ")", "\"", "'", ";", ",", ".", "=", "ab"};

struct Figures {
  int edits = 0;
  int differ_without_pause = 0;  // edits after which the marks differed before the next pause
  int differ_after_pause = 0;    // pauses after which they still differed
  int pauses = 0;
};

// Random edits of `sample`, whole or as a window growing by scrolling; with `pausing`, a pause
// after every one to six edits.
Figures edit_randomly(const TypedSample& sample, std::uint64_t seed, bool windowed, bool pausing, int steps) {
  const std::string file = read_sample(sample.file);
  std::mt19937_64 rng(seed);
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  // A window ends after about half of the file's lines, wherever they end.
  std::size_t shown_to = file.size();
  if (windowed) {
    shown_to = file.find('\n', file.size() / 2);
    shown_to = shown_to == std::string::npos ? file.size() : shown_to + 1;
  }
  PageRun run(sample.file, file.substr(0, shown_to));
  Figures figures;
  int until_pause = 1 + static_cast<int>(pick(6));
  for (int step = 0; step < steps; ++step) {
    const std::string& text = run.text();
    const std::size_t at = pick(text.size() + 1);
    bool same = true;
    switch (pick(windowed ? 7 : 6)) {
      case 0:  // backspace
        if (at > 0) same = run.replace(at - 1, at, "");
        break;
      case 1:  // a deleted stretch, often across lines
        same = run.replace(at, std::min(text.size(), at + 1 + pick(20)), "");
        break;
      case 2: {  // what this language's users type, sometimes over a character
        const auto& piece = sample.typed[pick(sample.typed.size())];
        same = run.replace(at, pick(4) == 0 ? std::min(text.size(), at + 1) : at, piece);
        break;
      }
      case 3: {  // a line of the file pasted elsewhere
        const std::size_t from = file.rfind('\n', pick(file.size()));
        const std::size_t begin = from == std::string::npos ? 0 : from + 1;
        const std::size_t end = file.find('\n', begin);
        same = run.replace(at, at, file.substr(begin, end == std::string::npos ? std::string::npos : end + 1 - begin));
        break;
      }
      case 6: {  // scrolling: the next lines of the file appended to the window
        if (shown_to >= file.size()) {
          same = run.replace(at, at, kCommon[pick(kCommon.size())]);
          break;
        }
        std::size_t next = shown_to;
        for (int lines = 1 + static_cast<int>(pick(8)); lines > 0 && next < file.size(); --lines) {
          const std::size_t lf = file.find('\n', next);
          next = lf == std::string::npos ? file.size() : lf + 1;
        }
        same = run.replace(text.size(), text.size(), file.substr(shown_to, next - shown_to));
        shown_to = next;
        break;
      }
      default:  // typing a character or two
        same = run.replace(at, at, kCommon[pick(kCommon.size())]);
        break;
    }
    ++figures.edits;
    if (!same) ++figures.differ_without_pause;
    if (pausing && --until_pause == 0) {
      run.pause();
      ++figures.pauses;
      const auto fresh = run.fresh();
      EXPECT_EQ(run.marks(), fresh) << sample.file << (windowed ? " windowed" : " whole") << " seed " << seed << " step " << step
                                    << ", text:\n"
                                    << run.text();
      if (run.marks() != fresh) ++figures.differ_after_pause;
      until_pause = 1 + static_cast<int>(pick(6));
    }
    // Now and then back to the file, so the text stays a document rather than noise.
    if (step % 50 == 49) {
      run.replace(0, run.text().size(), file.substr(0, shown_to));
      if (pausing) run.pause();
    }
  }
  return figures;
}

class SettleEveryGrammar : public testing::TestWithParam<TypedSample> {};

TEST_P(SettleEveryGrammar, AfterEveryPauseTheMarksEqualAFreshHighlight) {
  constexpr int kSteps = 100;
  const TypedSample& sample = GetParam();
  Figures paused, unpaused;
  // A sanitizer build edits from the first seed only: both ways of showing the file, paused and
  // not, in every grammar still.
  const std::uint64_t seeds = test_support::full_or_sanitized<std::uint64_t>(2, 1);
  for (bool windowed : {false, true}) {
    for (std::uint64_t seed = 1; seed <= seeds; ++seed) {
      SCOPED_TRACE(sample.file + (windowed ? " windowed" : " whole") + " seed " + std::to_string(seed));
      const auto with = edit_randomly(sample, seed, windowed, true, kSteps);
      paused.edits += with.edits, paused.pauses += with.pauses, paused.differ_without_pause += with.differ_without_pause;
      paused.differ_after_pause += with.differ_after_pause;
      const auto without = edit_randomly(sample, seed, windowed, false, kSteps);
      unpaused.edits += without.edits, unpaused.differ_without_pause += without.differ_without_pause;
    }
  }
  EXPECT_EQ(paused.differ_after_pause, 0);
  // The figures of the run, for whoever reads the log.
  std::cout << sample.file << ": never paused, " << unpaused.differ_without_pause << " of " << unpaused.edits
            << " edits left marks other than a fresh highlight's; paused every 1-6 edits, " << paused.differ_without_pause << " of "
            << paused.edits << " differed before their pause and " << paused.differ_after_pause << " of " << paused.pauses
            << " pauses left them differing\n";
}

std::string sample_name(const testing::TestParamInfo<TypedSample>& info) {
  std::string name = info.param.file;
  for (char& c : name)
    if (c == '.') c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Samples, SettleEveryGrammar, testing::ValuesIn(typed_samples()), sample_name);

TEST(Settle, TheIncrementalTreesNamedWrongAreRightAfterThePause) {
  struct Case {
    std::string name, text;
    std::size_t at;
    std::string inserted;
  };
  const std::string window = "# top\ndef f():\n    if x:\n        y = '''\nNo Python documentation found.\nUse help() to get it.";
  const std::vector<Case> cases = {
      // A window ending inside a string, then the next lines appended by scrolling.
      {"a.py", window, window.size(), "\nmore.'''\ny = 1\n"},
      // A comment opened inside a block comment.
      {"a.rs", "// top\nfn f() {\n    let c: S = ();\n    /* outer comment */\n    let d = 2;\n}\n", 48, "/*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PageRun run(c.name, c.text);
    EXPECT_FALSE(run.replace(c.at, c.at, c.inserted)) << "the incremental tree is right here now: pick a case where it is not";
    run.pause();
    EXPECT_TRUE(run.last_settled());
    EXPECT_EQ(run.marks(), run.fresh());
    // A second pause finds nothing to change.
    auto again = settle_highlights(run.registry(), run.key(), run.text(), kNever);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(again->settled);
    EXPECT_FALSE(again->highlights.has_value());
    // Typing on builds on the fresh tree.
    EXPECT_TRUE(run.replace(run.text().size(), run.text().size(), "z = 2\n"));
  }
}

TEST(Settle, AStoppedPauseChangesNothingAndTheNextOneSettles) {
  const std::string rs = "// top\nfn f() {\n    let c: S = ();\n    /* outer comment */\n    let d = 2;\n}\n";
  PageRun run("a.rs", rs);
  run.replace(48, 48, "/*");
  const auto before = run.marks();
  int asked = 0;
  // Given up at once, while parsing, and while comparing.
  for (int after : {0, 1, 2, 3}) {
    asked = 0;
    run.pause([&] { return ++asked > after; });
    if (run.last_settled()) break;
    EXPECT_EQ(run.marks(), before);
  }
  run.pause();
  EXPECT_TRUE(run.last_settled());
  EXPECT_EQ(run.marks(), run.fresh());
}

// A pause given up halfway leaves its half-built parse and trees to the caller to free, and the
// edits that stopped it go on from the tree they had, never from the halted parse.
TEST(Settle, APauseGivenUpHalfwayLeavesItsWorkToFreeAndEditsGoOn) {
  std::string rs;
  for (int i = 0; i < 400; ++i)
    rs += "/// doc " + std::to_string(i) + "\nfn f" + std::to_string(i) + "(a: u32) -> u32 {\n    let s = \"text\"; /* note */\n    a + " +
          std::to_string(i) + "\n}\n";
  PageRun run("big.rs", rs);
  std::size_t at = rs.size() / 2;
  for (int after : {1, 4, 16, 64, 256}) {
    SCOPED_TRACE(after);
    int asked = 0;
    auto settled = settle_highlights(run.registry(), run.key(), run.text(), [&] { return ++asked > after; });
    ASSERT_TRUE(settled.has_value());
    if (settled->settled) continue;
    EXPECT_NE(settled->leftovers, nullptr);
    EXPECT_TRUE(run.replace(at, at, "/*")) << "an edit after a stopped pause";
    EXPECT_TRUE(run.replace(at, at + 2, "")) << "and the next one";
    at += 97;
  }
  auto done = settle_highlights(run.registry(), run.key(), run.text(), kNever);
  ASSERT_TRUE(done.has_value());
  EXPECT_TRUE(done->settled);
  EXPECT_NE(done->leftovers, nullptr) << "the tree the fresh one replaced";
  EXPECT_TRUE(run.replace(at, at, "x"));
}

TEST(Settle, ATextPastTheLimitIsNotParsedAgain) {
  // Blanks parse quickly, so the test does not pay for a large parse it does not run.
  const std::string text = "[1," + std::string(kSettleLimitBytes, ' ') + "2]";
  PageRun run("big.json", text);
  auto settled = settle_highlights(run.registry(), run.key(), text, [] {
    ADD_FAILURE() << "no parse was to start";
    return true;
  });
  ASSERT_TRUE(settled.has_value());
  EXPECT_TRUE(settled->settled);
  EXPECT_FALSE(settled->highlights.has_value());
}

TEST(Settle, AKeyWithoutStateIsHighlightedInFull) {
  SyntaxRegistry registry;
  auto settled = settle_highlights(registry, "/doc/a.py", "x = 1\n", kNever);
  ASSERT_TRUE(settled.has_value());
  EXPECT_TRUE(settled->settled);
  ASSERT_TRUE(settled->highlights.has_value());
  EXPECT_TRUE(settled->highlights->supported);
  EXPECT_FALSE(settled->highlights->changed_range.has_value());
  EXPECT_FALSE(settled->highlights->tokens.empty());
  // A language without highlighter answers as a full highlight does.
  auto markdown = settle_highlights(registry, "/doc/a.md", "# x\n", kNever);
  ASSERT_TRUE(markdown.has_value());
  ASSERT_TRUE(markdown->highlights.has_value());
  EXPECT_FALSE(markdown->highlights->supported);
}

TEST(Settle, AFullHighlightAfterARefusedEditLeavesNothingForThePause) {
  // A text the page replaced without telling: the marks it holds are for another text.
  PageRun run("a.js", "const handler = 1;\nhandler();\n");
  const std::string other = "let x = \"s\";\n";
  auto reply = apply_syntax_edit(run.registry(), run.key(), other, edit_between(run.text(), other, 0, 4, 4));
  EXPECT_FALSE(reply.has_value());  // refused: the edit does not fit
  // The page then asks for a full highlight (it drops all its marks); the pause after that has
  // nothing to change.
  auto full = highlight_document(run.registry(), run.key(), other, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(full.has_value());
  auto settled = settle_highlights(run.registry(), run.key(), other, kNever);
  ASSERT_TRUE(settled.has_value());
  EXPECT_FALSE(settled->highlights.has_value());
}

}  // namespace
}  // namespace quorlix::syntax
