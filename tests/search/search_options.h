#pragma once

#include "search/matcher.h"

namespace quorlix::search {

// The options the search tests name most: plain text, a pattern, whole words; all matching case.
inline constexpr SearchOptions kLiteral{false, true, false};
inline constexpr SearchOptions kRegex{true, true, false};
inline constexpr SearchOptions kWord{false, true, true};

}  // namespace quorlix::search
