/*
 * Takes the last real component of a '/'-separated path and cuts text to a head on a character
 * boundary.
 */
#include <string>

#include "core/utf8.h"
#include "langdetect/langdetect.h"

namespace quorlix::langdetect {

std::string_view text_head(std::string_view text, std::size_t max_bytes) { return text.substr(0, utf8_boundary_before(text, max_bytes)); }

std::optional<std::string> file_name_component(std::string_view path) {
  std::string_view last;
  bool any = false;
  std::size_t at = 0;
  // The <= lets the text after the last slash form a piece: "dir/x.rs/" gives "dir", "x.rs" and an
  // empty piece that is skipped.
  while (at <= path.size()) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string_view::npos) slash = path.size();
    const auto piece = path.substr(at, slash - at);
    if (!piece.empty() && piece != ".") last = piece, any = true;
    at = slash + 1;
  }
  if (!any || last == "..") return std::nullopt;
  return utf8_lossy(last);
}

}  // namespace quorlix::langdetect
