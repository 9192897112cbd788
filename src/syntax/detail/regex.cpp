#include "syntax/detail/regex.h"

#include "search/matcher.h"

namespace quorlix::syntax::detail {

Result<Regex> Regex::compile(std::string_view pattern) {
  // A predicate judges its node's text whole: `^` and `$` are the text's ends.
  auto matcher =
      search::compile_matcher(pattern, search::SearchOptions{.is_regex = true, .case_sensitive = true}, search::Anchors::Subject);
  if (!matcher) return std::unexpected(std::move(matcher).error());
  return Regex(std::shared_ptr<search::Matcher>(std::move(*matcher)));
}

bool Regex::search(std::string_view subject) const {
  // The node's text is the whole subject: `$` may match at its end.
  auto found = matcher_->find(subject, 0, search::SubjectEnd::EndOfText);
  return found && found->has_value();
}

}  // namespace quorlix::syntax::detail
