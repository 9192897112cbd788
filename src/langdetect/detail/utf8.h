// File: detail/utf8.h
// The little UTF-8 the detection needs: stepping over characters and Unicode white space.
#pragma once

#include <cstddef>
#include <string_view>

namespace quorlix::langdetect::detail {

struct Decoded {
  char32_t code_point;  // meaningful only when valid
  std::size_t length;   // bytes taken; for an invalid sequence, its maximal valid-looking prefix (at least 1)
  bool valid;
};

// The character starting at `at` (< text.size()).
[[nodiscard]] Decoded decode_at(std::string_view text, std::size_t at);
// Unicode's White_Space property.
[[nodiscard]] bool is_unicode_space(char32_t c);
[[nodiscard]] std::string_view trim_start_space(std::string_view text);
[[nodiscard]] std::string_view trim_space(std::string_view text);

}  // namespace quorlix::langdetect::detail
