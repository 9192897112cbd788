/*
 * Lossy decoding and white-space trimming built on utf8_step and utf8_validate. Lossy decoding
 * alternates between two steps: copy the longest valid stretch, then replace one bad sequence with
 * U+FFFD. The length of that bad sequence is the maximal subpart that utf8_step reports.
 */
#include "core/utf8.h"

namespace quorlix {

void append_utf8_lossy(std::string_view bytes, std::string& out) {
  out.reserve(out.size() + bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto v = utf8_validate(bytes.substr(i));
    out.append(bytes.substr(i, v.valid_up_to));
    i += v.valid_up_to;
    if (i >= bytes.size()) break;
    append_utf8(out, 0xFFFD);
    // For bytes E2 82 41, the valid stretch is empty and utf8_step gives length 2, because 41
    // cannot follow E2 82; so one U+FFFD is written, then "A".
    i += utf8_step(bytes, i).len;
  }
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  append_utf8_lossy(bytes, out);
  return out;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_start_space(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto step = utf8_step(text, at);
    // An invalid byte ends the trim as surely as a non-space character does.
    if (!step.ok || !is_unicode_space(step.cp)) break;
    at += step.len;
  }
  return text.substr(at);
}

std::string_view trim_space(std::string_view text) {
  text = trim_start_space(text);
  while (!text.empty()) {
    // Step back to the first byte of the last character.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const auto step = utf8_step(text, start);
    // The decoded character must end exactly at the text's end; a stray continuation byte or a bad
    // sequence there stops the trim.
    if (!step.ok || start + step.len != text.size() || !is_unicode_space(step.cp)) break;
    text.remove_suffix(step.len);
  }
  return text;
}

}  // namespace quorlix
