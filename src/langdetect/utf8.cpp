#include "langdetect/detail/utf8.h"

#include <string>

#include "langdetect/langdetect.h"

namespace quorlix::langdetect {

namespace detail {

namespace {
bool in(unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; }
}  // namespace

Decoded decode_at(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte; later ones are always 80..BF
  char32_t cp = 0;
  if (in(lead, 0xC2, 0xDF)) {
    need = 1, cp = lead & 0x1F;
  } else if (in(lead, 0xE0, 0xEF)) {
    need = 2, cp = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (in(lead, 0xF0, 0xF4)) {
    need = 3, cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    return {0, 1, false};
  }
  std::size_t taken = 1;
  for (std::size_t k = 0; k < need; ++k) {
    const std::size_t i = at + 1 + k;
    const bool ok = i < text.size() && (k == 0 ? in(byte(i), lo, hi) : in(byte(i), 0x80, 0xBF));
    if (!ok) return {0, taken, false};
    cp = (cp << 6) | (byte(i) & 0x3F);
    ++taken;
  }
  return {cp, taken, true};
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_start_space(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto d = decode_at(text, at);
    if (!d.valid || !is_unicode_space(d.code_point)) break;
    at += d.length;
  }
  return text.substr(at);
}

std::string_view trim_space(std::string_view text) {
  text = trim_start_space(text);
  while (!text.empty()) {
    // Step back to the first byte of the last character.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const auto d = decode_at(text, start);
    if (!d.valid || start + d.length != text.size() || !is_unicode_space(d.code_point)) break;
    text.remove_suffix(d.length);
  }
  return text;
}

}  // namespace detail

std::string utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto d = detail::decode_at(bytes, at);
    if (d.valid) {
      out.append(bytes.substr(at, d.length));
    } else {
      out.append(kReplacement);
    }
    at += d.length;
  }
  return out;
}

std::string_view text_head(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::optional<std::string> file_name_component(std::string_view path) {
  std::string_view last;
  bool any = false;
  std::size_t at = 0;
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
