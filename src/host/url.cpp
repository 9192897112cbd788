/*
 * Decodes percent escapes and reduces a URL to its path, so that spellings of one path compare
 * equal as strings.
 */
#include "host/url.h"

#include <filesystem>

namespace quorlix::host {

namespace {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // i + 2 < size keeps both digits inside the text: a "%4" at the end stays "%4".
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string normalized_url_path(std::string_view url) {
  if (auto scheme = url.find("://"); scheme != std::string_view::npos) {
    url = url.substr(scheme + 3);
    auto slash = url.find('/');
    url = slash == std::string_view::npos ? std::string_view() : url.substr(slash);
  }
  // Query and fragment are cut before decoding, so an escaped "%3F" stays part of the path.
  if (auto cut = url.find_first_of("?#"); cut != std::string_view::npos) url = url.substr(0, cut);
  auto path = percent_decode(url);
  if (path.empty()) return path;
  return std::filesystem::path(path).lexically_normal().string();
}

}  // namespace quorlix::host
