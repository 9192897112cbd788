// The regular expressions of `#match?` predicates, on the file search's matcher (PCRE2), so the
// program has one regular-expression engine.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quorlix::search {
class Matcher;
}

namespace quorlix::syntax::detail {

// Case-sensitive and Unicode-aware; stray bytes in a subject never match and never fail.
// Not safe for concurrent searches: the matcher keeps scratch space.
class Regex {
 public:
  // Fails with the engine's description of the pattern's fault.
  static Result<Regex> compile(std::string_view pattern);
  // Whether some part of `subject` matches (an unanchored search). Should the engine give up at
  // run time (its match limit), the text counts as not matching.
  [[nodiscard]] bool search(std::string_view subject) const;

 private:
  explicit Regex(std::shared_ptr<search::Matcher> matcher) : matcher_(std::move(matcher)) {}
  std::shared_ptr<search::Matcher> matcher_;
};

}  // namespace quorlix::syntax::detail
