// The engine behind compile_matcher.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "search/matcher.h"

namespace quorlix::search::detail {

// Compiles `pattern` with Unicode semantics (UTF, UCP), tolerant of invalid UTF-8 in subjects,
// `$` only at the very end, JIT when the platform has it.
[[nodiscard]] Result<std::unique_ptr<Matcher>> compile_pcre2(std::string_view pattern, bool case_sensitive);

}  // namespace quorlix::search::detail
