// The syntax registry under random sequences of the page's highlight calls (syntax_calls.h): the
// input's bytes choose the keys, texts, edits and calls.
//
// Checks: every call answers (libFuzzer's -timeout catches one that never does); tokens and
// changed ranges lie within the text sent; the true edit of a change applies; a refused edit
// leaves the tree as it was.
#include <cstdint>

#include "fuzz_support.h"
#include "syntax_calls.h"

namespace fuzz = quorlix::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A few dozen calls an input keep the runs quick; the corpus carries longer histories on.
  constexpr int kMostCalls = 64;
  fuzz::ByteChoices choices(data, size);
  fuzz::SyntaxCallSequence calls(fuzz::fail);
  for (int i = 0; i < kMostCalls && !choices.done(); ++i) calls.step(choices);
  return 0;
}
