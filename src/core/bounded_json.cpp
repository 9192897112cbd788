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
// The UTF-16 unit of the escape `\uXXXX` at `at` (the backslash), or nothing when none is there.
std::optional<char16_t> escaped_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  char16_t unit = 0;
  for (std::size_t k = at + 2; k < at + 6; ++k) {
    const char c = text[k];
    int digit = 0;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return std::nullopt;
    unit = static_cast<char16_t>(unit * 16 + digit);
  }
  return unit;
}

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::optional<std::string> replace_lone_surrogate_escapes(std::string_view text) {
  constexpr std::string_view kReplacement = "fffd";
  std::optional<std::string> mended;
  // Escapes are taken two bytes at a time from each backslash, so the `u` of an escaped
  // backslash (`\\u`) never counts. Outside strings a backslash is malformed anyway.
  for (std::size_t at = text.find('\\'); at != std::string_view::npos; at = text.find('\\', at)) {
    auto unit = escaped_unit(text, at);
    if (!unit) {
      at += 2;
      continue;
    }
    if (is_high_surrogate(*unit)) {
      if (auto next = escaped_unit(text, at + 6); next && is_low_surrogate(*next)) {
        at += 12;  // a whole pair
        continue;
      }
    } else if (!is_low_surrogate(*unit)) {
      at += 6;
      continue;
    }
    if (!mended) mended.emplace(text);
    mended->replace(at + 2, kReplacement.size(), kReplacement);
    at += 6;
  }
  return mended;
}

Result<Json, JsonReadFault> parse_page_json(std::string_view text, std::size_t depth_limit) {
  if (auto mended = replace_lone_surrogate_escapes(text)) return parse_bounded_json(*mended, depth_limit);
  return parse_bounded_json(text, depth_limit);
}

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
