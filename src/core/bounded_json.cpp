#include "core/bounded_json.h"

#include <optional>

namespace quorlix {

namespace {
// The offset of the first `[` or `{` that opens level depth_limit + 1, outside strings.
//
// Over any prefix the parser accepts, this count is exactly the nesting of what the parser has
// built, since both read strings the same way (a quote ends one unless a backslash escapes it).
// Past the point where the parser would fail the count may be wrong, which can only refuse a
// text that is malformed anyway. The scan itself keeps no stack.
std::optional<std::size_t> first_too_deep(std::string_view text, std::size_t depth_limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > depth_limit) return i;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return std::nullopt;
}
}  // namespace

Result<Json, JsonReadFault> parse_bounded_json(std::string_view text, std::size_t depth_limit) {
  if (auto at = first_too_deep(text, depth_limit))
    return std::unexpected(
        JsonReadFault{JsonReadFault::Kind::too_deep, *at,
                      "JSON nests deeper than " + std::to_string(depth_limit) + " levels at byte " + std::to_string(*at)});
  // The parser itself keeps its own stack instead of recursing, and a value it gives up on part
  // way is freed without recursion too; its exception stops here.
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::parse_error& e) {
    // The parser counts the bytes it read; the offset is that of the last one.
    return std::unexpected(JsonReadFault{JsonReadFault::Kind::malformed, e.byte > 0 ? e.byte - 1 : 0, e.what()});
  } catch (const Json::exception& e) {
    return std::unexpected(JsonReadFault{JsonReadFault::Kind::malformed, 0, e.what()});
  }
}

}  // namespace quorlix
