// Edits of test texts as the page describes them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

#include "syntax/engine.h"

namespace quorlix::syntax::test_edits {

// Row and column (in bytes) of byte `at` in `text`.
inline std::pair<std::uint64_t, std::uint64_t> position(std::string_view text, std::size_t at) {
  const auto before = text.substr(0, at);
  const auto rows = static_cast<std::uint64_t>(std::ranges::count(before, '\n'));
  const auto lf = before.rfind('\n');
  return {rows, lf == std::string_view::npos ? at : at - lf - 1};
}

// The edit that replaces [start, old_end) of `old_text` so that it reads `new_text`.
inline SyntaxEdit edit_between(std::string_view old_text, std::string_view new_text, std::size_t start, std::size_t old_end,
                               std::size_t new_end) {
  auto [sr, sc] = position(old_text, start);
  auto [oer, oec] = position(old_text, old_end);
  auto [ner, nec] = position(new_text, new_end);
  return {start, old_end, new_end, sr, sc, oer, oec, ner, nec};
}

}  // namespace quorlix::syntax::test_edits
