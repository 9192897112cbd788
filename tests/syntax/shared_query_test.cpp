// Engines of one language share its compiled highlight query. Made and used on several threads
// at once, each must highlight as an engine on its own does; TSan checks that they share nothing
// that one of them writes (the query's `#match?` expressions keep their last match, so each
// engine has its own).
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "edit_text.h"
#include "samples.h"
#include "syntax/engine.h"

namespace quorlix::syntax {

void PrintTo(const HighlightToken& t, std::ostream* os) { *os << "[" << t.start_byte << "," << t.end_byte << ") " << t.capture; }

namespace {

using L = HighlightLanguage;

using test_samples::read_sample;

// Tokens of the whole text, then of the edit that deletes its first line feed.
struct Highlights {
  std::vector<HighlightToken> full;
  std::vector<HighlightToken> edited;
  std::string error;
};

Highlights highlight(L language, const std::string& before) {
  Highlights out;
  auto engine = new_syntax_engine(language);
  if (!engine) return {.error = engine.error()};
  auto full = parse_and_highlight(*engine, before);
  if (!full) return {.error = full.error()};
  out.full = std::move(*full);
  const auto lf = before.find('\n');
  std::string after = before;
  after.erase(lf, 1);
  auto checked = check_edit(*engine, after, test_edits::edit_between(before, after, lf, lf + 1, lf));
  if (!checked) return {.error = "edit refused"};
  auto edited = reparse_after_edit(*engine, after, *checked);
  if (!edited) return {.error = edited.error()};
  out.edited = std::move(edited->tokens);
  return out;
}

TEST(SharedQuery, EnginesOfOneLanguageOnSeveralThreadsHighlightAsOneAlone) {
  // Languages whose queries hold `#match?` expressions, and one without.
  const std::pair<L, const char*> samples[] = {
      {L::Rust, "lines.rs"}, {L::Java, "Inventory.java"}, {L::Cpp, "matrix.cpp"}, {L::Sql, "report.sql"}, {L::Json, "package.json"}};
  constexpr int kThreads = 4;
  for (const auto& [language, name] : samples) {
    SCOPED_TRACE(name);
    const std::string text = read_sample(name);
    std::vector<Highlights> results(kThreads);
    {
      // Released together, so that the first engines of the language are made at the same time.
      std::latch start(kThreads);
      std::vector<std::jthread> threads;
      for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
          start.arrive_and_wait();
          results[i] = highlight(language, text);
        });
    }
    const Highlights alone = highlight(language, text);
    ASSERT_EQ(alone.error, "");
    EXPECT_GT(alone.full.size(), 10u);
    for (const auto& r : results) {
      ASSERT_EQ(r.error, "");
      EXPECT_EQ(r.full, alone.full);
      EXPECT_EQ(r.edited, alone.edited);
    }
  }
}

}  // namespace
}  // namespace quorlix::syntax
