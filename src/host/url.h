// Small URL helpers shared by the page scheme, the asset scheme and the system's open requests.
#pragma once

#include <string>
#include <string_view>

namespace quorlix::host {

// Decodes "%XX" escapes; a "%" not followed by two hex digits stays as it is.
[[nodiscard]] std::string percent_decode(std::string_view text);
// The path of a URL ("scheme://authority/path?query#fragment") with its escapes decoded and
// its "." and ".." segments and repeated slashes resolved as a URL parser resolves them, so
// that two spellings of one path compare equal ("%5E" and "^", "/a/../b" and "/b"). Text
// without "://" is taken as a path.
[[nodiscard]] std::string normalized_url_path(std::string_view url);

}  // namespace quorlix::host
