// The engine behind compile_matcher.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "search/matcher.h"

namespace quorlix::search::detail {

// Compiles `pattern` with Unicode semantics (UTF, UCP), tolerant of invalid UTF-8 in subjects,
// `^` and `$` as `anchors` says, JIT when the platform has it.
[[nodiscard]] Result<std::unique_ptr<Matcher>> compile_pcre2(std::string_view pattern, bool case_sensitive, Anchors anchors);

// True when `pattern` (as compile_pcre2 compiles it) is known to keep every match attempt within
// its line: nothing in it can match a line feed, so neither a match nor a lookahead reads past
// the line feed that ends the line the attempt started on; and nothing depends on where the
// search started (\G, \K, backtracking verbs) or where the subject ends (\z, \Z). ^, \b and
// lookbehind look back only. Conservative: a construct it does not know makes it false.
[[nodiscard]] bool pcre2_pattern_stays_in_line(std::string_view pattern);

}  // namespace quorlix::search::detail
