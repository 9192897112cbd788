// Finding a query in UTF-8 text: the pattern rules that search and replace share, and one small
// matcher interface with the regular-expression engine (PCRE2) behind it.
//
// Subjects are byte strings. They are meant to be UTF-8 but may hold stray bytes (a file on
// disk): those never match a character and never make a search fail. Offsets are byte offsets
// into the subject.
//
// Threads: a Matcher keeps per-call scratch space, so one matcher serves one thread at a time;
// compile one per call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quorlix::search {

// ---------------------------------------------------------------- Options and patterns

struct SearchOptions {
  bool is_regex = false;
  bool case_sensitive = true;
  bool whole_word = false;
};

// The pattern text for a query: a literal query gets a backslash before each character the
// engine treats as special (\ . + * ? ( ) | [ ] { } ^ $ # & - ~); a whole-word query is wrapped
// in \b(?:...)\b.
[[nodiscard]] std::string build_search_pattern(std::string_view query, bool is_regex, bool whole_word);

// ---------------------------------------------------------------- Matcher

struct Span {
  std::size_t start = 0;
  std::size_t end = 0;
  [[nodiscard]] bool empty() const { return start == end; }
  friend bool operator==(const Span&, const Span&) = default;
};

// How much of the text a subject is. A subject cut from longer text (a window of a file) is not
// the end of that text, so `$` must not match at its end.
enum class SubjectEnd { EndOfText, Cut };

class Matcher {
 public:
  virtual ~Matcher() = default;

  // The leftmost match that starts at or after `from` (<= subject.size()). The bytes before
  // `from` are seen by assertions (\b, lookbehind, ^) but never matched. Fails only when the
  // engine gives up at run time (match limit, JIT stack), with a text saying so.
  [[nodiscard]] virtual Result<std::optional<Span>> find(std::string_view subject, std::size_t from, SubjectEnd end) = 0;

  // Capture groups of the last match `find` returned: group 0 is the match. None when the group
  // does not exist or did not take part.
  [[nodiscard]] virtual std::optional<Span> group(std::size_t index) const = 0;
  // The number of a named group, none when the pattern has no group of that name.
  [[nodiscard]] virtual std::optional<std::size_t> group_number(std::string_view name) const = 0;
};

// Where `^` and `$` match: at every line's start and end (a line break being a CR, an LF or a
// CRLF), as a search of text does; or only at the subject's start and end, for a pattern that
// judges one piece of text whole (a syntax tree's node).
enum class Anchors { Lines, Subject };

// Compiles `query` under `options`: the pattern of build_search_pattern, Unicode-aware (\w, \b
// and case folding follow Unicode), case-insensitive exactly when !case_sensitive.
// Fails with "invalid search pattern: {}" carrying the engine's description; \C (one byte, which
// could split a character) is refused there with a description of its own.
[[nodiscard]] Result<std::unique_ptr<Matcher>> compile_matcher(std::string_view query, const SearchOptions& options,
                                                               Anchors anchors = Anchors::Lines);

// ---------------------------------------------------------------- Match loop

enum class Step { Continue, Stop };

// The first byte offset after `pos` that starts a character (stray bytes count one each; a CRLF
// is one character).
[[nodiscard]] std::size_t next_char_start(std::string_view subject, std::size_t pos);

// Calls on_match(Span) -> Step for each successive non-overlapping match starting at or after
// `from`, in order. Design note: the loop never asks the engine for "a non-empty match here"
// after an empty one (Perl's rule); instead an empty match moves the search one character on,
// and an empty match exactly where the previous match ended is passed over. With that rule the
// matches found from any reported match's start are exactly the rest of the full list, which is
// what makes a search resumable page by page.
template <class OnMatch>
Result<void> for_each_match(Matcher& matcher, std::string_view subject, std::size_t from, SubjectEnd end, OnMatch&& on_match) {
  std::optional<std::size_t> last_end;
  std::size_t pos = from;
  while (pos <= subject.size()) {
    auto found = matcher.find(subject, pos, end);
    if (!found) return std::unexpected(std::move(found).error());
    if (!*found) break;
    Span m = **found;
    if (m.empty() && last_end == m.start) {
      if (m.start >= subject.size()) break;
      pos = next_char_start(subject, m.start);
      continue;
    }
    if (on_match(m) == Step::Stop) break;
    last_end = m.end;
    if (m.empty()) {
      if (m.end >= subject.size()) break;
      pos = next_char_start(subject, m.end);
    } else {
      pos = m.end;
    }
  }
  return {};
}

// ---------------------------------------------------------------- Replacement templates

// Appends the replacement template for the matcher's last match: $N or ${N} inserts group N,
// $name or ${name} the named group (a name is the longest run of ASCII letters, digits and _),
// $$ one dollar sign; \n a line feed, \r a carriage return, \t a tab and \\ one backslash. A
// group that is unknown or did not take part inserts nothing; a $ or a backslash that starts none
// of these forms is kept as it is.
void expand_template(const Matcher& matcher, std::string_view subject, std::string_view tmpl, std::string& out);

}  // namespace quorlix::search
