// Random sequences of highlight calls, from fixed seeds, as the syntax fuzz target runs them
// (tests/fuzz/syntax_fuzz.cpp): a call that never answers fails the test by its deadline.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "syntax_calls.h"

namespace quorlix::fuzz {
namespace {

[[noreturn]] void fail(const char* what) {
  ADD_FAILURE() << what;
  throw std::runtime_error(what);
}

TEST(CallSequences, EveryCallAnswersAndRefusedEditsLeaveTheTree) {
  // Before edits were checked, each of these seeds sent the parser into an endless loop within
  // its first 3,700 calls.
  constexpr std::size_t kSteps = 4000;
  for (std::uint64_t seed : {2u, 8u, 28u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    SeededChoices choices(seed);
    SyntaxCallSequence calls(fail);
    std::array<std::size_t, 5> kinds{};
    try {
      for (std::size_t i = 0; i < kSteps; ++i) ++kinds[static_cast<std::size_t>(calls.step(choices))];
    } catch (const std::runtime_error&) {
      continue;
    }
    // The sequence reached every kind of call, and refused edits among the changed ones.
    for (auto n : kinds) EXPECT_GT(n, 0u);
    EXPECT_GT(calls.refused(), 0u);
  }
}

}  // namespace
}  // namespace quorlix::fuzz
