// File: detail/engine_matchers.h
// The two matchers behind compile_matcher: PCRE2 for patterns, a byte search for plain literals.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "search/matcher.h"

namespace quorlix::search::detail {

// Compiles `pattern` with Unicode semantics (UTF, UCP), tolerant of invalid UTF-8 in subjects,
// `$` only at the very end, JIT when the platform has it.
[[nodiscard]] Result<std::unique_ptr<Matcher>> compile_pcre2(std::string_view pattern, bool case_sensitive);

// Exact byte search for `needle` (not empty, valid UTF-8).
[[nodiscard]] std::unique_ptr<Matcher> make_literal_matcher(std::string needle);

}  // namespace quorlix::search::detail
