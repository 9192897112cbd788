/*
 * Replaces matches of a query in a text buffer, either every match or only the first one at or
 * after an offset. Both paths compile one matcher and share the replacement lambda, so that
 * templates expand against that matcher's last match. The subject view points into `content`, so
 * `content` is moved out only once the view is no longer read.
 */
#include <algorithm>

#include "search/search.h"

namespace quorlix::search {

Result<ReplaceResult> replace_matches(std::string content, std::string_view query, const SearchOptions& options,
                                      std::string_view replacement, std::uint64_t start_at, bool replace_all) {
  if (query.empty()) return ReplaceResult{std::move(content), 0, std::nullopt};
  auto compiled = compile_matcher(query, options);
  if (!compiled) return std::unexpected(std::move(compiled).error());
  Matcher& matcher = **compiled;
  const std::string_view subject(content);
  // A literal query's replacement is plain text: its dollar signs are kept.
  auto append_replacement = [&](std::string& out) {
    if (options.is_regex) {
      expand_template(matcher, subject, replacement, out);
    } else {
      out.append(replacement);
    }
  };

  if (replace_all) {
    std::string out;
    out.reserve(content.size());
    std::uint64_t count = 0;
    std::size_t prev = 0;
    // Copies each gap from the previous match's end up to this match's start, then the
    // replacement; `prev` ends past the last match.
    auto done = for_each_match(matcher, subject, 0, SubjectEnd::EndOfText, [&](Span m) {
      out.append(subject.substr(prev, m.start - prev));
      append_replacement(out);
      prev = m.end;
      ++count;
      return Step::Continue;
    });
    if (!done) return std::unexpected(std::move(done).error());
    // With no match the original string is returned and the copy built so far is dropped.
    if (count == 0) return ReplaceResult{std::move(content), 0, std::nullopt};
    out.append(subject.substr(prev));
    return ReplaceResult{std::move(out), count, std::nullopt};
  }

  // A `start_at` beyond the buffer is clamped to its end, where only an empty match can still be
  // found.
  const std::size_t from = static_cast<std::size_t>(std::min<std::uint64_t>(start_at, content.size()));
  auto found = matcher.find(subject, from, SubjectEnd::EndOfText);
  if (!found) return std::unexpected(std::move(found).error());
  if (!*found) return ReplaceResult{std::move(content), 0, std::nullopt};
  const Span m = **found;
  std::string out;
  out.reserve(content.size());
  out.append(subject.substr(0, m.start));
  append_replacement(out);
  // For example, "abc" with "b" at 1..2 replaced by "XY" gives "aXY" so far, and `next` is 3.
  const std::uint64_t next = out.size();
  out.append(subject.substr(m.end));
  return ReplaceResult{std::move(out), 1, next};
}

}  // namespace quorlix::search
