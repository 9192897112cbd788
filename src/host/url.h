// Small URL helpers shared by the page scheme, the asset scheme and the system's open requests.
#pragma once

#include <string>
#include <string_view>

namespace quorlix::host {

// Decodes "%XX" escapes; a "%" not followed by two hex digits stays as it is.
[[nodiscard]] std::string percent_decode(std::string_view text);

}  // namespace quorlix::host
