// File: detail/regex.h
// The regular expressions of `#match?` predicates, on PCRE2 (the file search's engine).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "host/host.h"

namespace quorlix::syntax::detail {

// Unicode-aware (UTF, UCP) and tolerant of invalid UTF-8 in the subject. Not safe for concurrent
// searches: it keeps one match buffer.
class Regex {
 public:
  // The error names the offset and PCRE2's reason.
  static host::Result<Regex> compile(std::string_view pattern);
  // Whether some part of `subject` matches (an unanchored search).
  [[nodiscard]] bool search(std::string_view subject) const;

 private:
  struct State;
  explicit Regex(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace quorlix::syntax::detail
