// A compiled highlights query with its text predicates, and token collection over a tree.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "syntax/detail/regex.h"
#include "syntax/detail/ts_handles.h"
#include "syntax/engine.h"

namespace quorlix::syntax::detail {

// One text predicate of a pattern. `match_all` is false for the "any-" forms: with a capture
// holding several nodes, one node is then enough.
struct TextPredicate {
  enum class Kind { EqString, EqCapture, Match, AnyOf };
  Kind kind = Kind::EqString;
  std::uint32_t capture = 0;
  std::uint32_t other_capture = 0;   // EqCapture
  std::vector<std::string> strings;  // EqString: one; AnyOf: the list
  std::optional<Regex> regex;        // Match
  std::string pattern;               // Match: what `regex` was compiled from
  bool positive = true;
  bool match_all = true;
};

// The process-lifetime copy of a capture name. The names of the bundled queries come from a
// fixed table without locking; any other name (a query written for a test) is added to a
// locked set once, when its query is compiled.
[[nodiscard]] std::string_view intern_capture_name(std::string_view name);

class HighlightQuery {
 public:
  // Compiles `source` for `grammar` and reads its predicates; `#match?` expressions are
  // compiled here. Property predicates (#set!, #is?, #is-not? ...) and unknown ones are kept
  // out: they never decide a match. The error says where and why the query failed.
  static Result<HighlightQuery> compile(const TSLanguage* grammar, std::string_view source);
  // A copy for another engine. The compiled query is shared: cursors only read it. The `#match?`
  // expressions are compiled again, since a matcher keeps its last match and serves one thread.
  [[nodiscard]] Result<HighlightQuery> share() const;

  // Tokens of every capture of every passing match, sorted stably by start then end byte.
  // With `range`, only matches that meet it (captures are not clipped).
  [[nodiscard]] std::vector<HighlightToken> collect(const TSTree* tree, std::string_view text, std::optional<ChangedRange> range) const;
  // The same over the whole tree, given up (none) once `stop` answers true; it is asked now and
  // then, not for every match.
  [[nodiscard]] std::optional<std::vector<HighlightToken>> collect_unless(const TSTree* tree, std::string_view text,
                                                                          const StopCheck& stop) const;

  [[nodiscard]] const TSQuery* raw() const { return query_.get(); }

 private:
  HighlightQuery() = default;
  [[nodiscard]] bool passes(const TSQueryMatch& match, std::string_view text) const;
  [[nodiscard]] std::optional<std::vector<HighlightToken>> run(const TSTree* tree, std::string_view text, std::optional<ChangedRange> range,
                                                               const StopCheck* stop) const;

  std::shared_ptr<const TSQuery> query_;
  std::vector<std::string_view> capture_names_;         // interned
  std::vector<std::vector<TextPredicate>> predicates_;  // by pattern index
};

}  // namespace quorlix::syntax::detail
