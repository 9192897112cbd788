// Reading JSON that comes from outside the process (the page's messages, the harness's request
// lines) with a bound on how deeply it nests.
//
// Why: the JSON type copies, compares and writes values by recursion, so a value nested tens of
// thousands of levels deep overflows the stack the first time it is copied. The nesting is
// measured over the text before any value is built, so nothing recursive ever sees a deeper
// value. Takes no lock and shares nothing: any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace quorlix {

// The deepest a request may nest (`[[1]]` is two levels). The page's deepest call nests a handful
// of levels, so this is far beyond any real request, and a value this deep is still a small part
// of the smallest stack a copy or a write runs on.
inline constexpr std::size_t kJsonDepthLimit = 256;

struct JsonReadFault {
  enum class Kind { too_deep, malformed };
  Kind kind = Kind::malformed;
  // The bracket one level too deep, or the last byte the parser read (0 when it names none).
  std::size_t offset = 0;
  // "JSON nests deeper than 256 levels at byte {offset}", or the parser's own text.
  std::string text;
};

// One JSON value, with nothing but whitespace around it. Fails with too_deep when an array or
// object opens more than `depth_limit` levels deep (before anything is built), otherwise with
// malformed for any text the strict parser refuses.
[[nodiscard]] Result<Json, JsonReadFault> parse_bounded_json(std::string_view text, std::size_t depth_limit = kJsonDepthLimit);

// A page's call: parse_bounded_json, but a lone surrogate escape in it (a `\ud800` with no low
// half after it, a `\udc00` with no high half before it) reads as U+FFFD. The page's strings
// are UTF-16 and may hold one (half of a pasted pair, say); their JSON text escapes it, and
// WebKit's own conversion of such a string reads it as U+FFFD too. A call that read as
// malformed would be refused whatever its command, and a save of such a text could never
// succeed. Byte offsets of faults are those of `text`.
[[nodiscard]] Result<Json, JsonReadFault> parse_page_json(std::string_view text, std::size_t depth_limit = kJsonDepthLimit);

// `text` with every lone surrogate escape written as `\ufffd` (the same length), or nothing
// when it has none.
[[nodiscard]] std::optional<std::string> replace_lone_surrogate_escapes(std::string_view text);

}  // namespace quorlix
