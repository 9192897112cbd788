#include "core/result.h"

#include <cerrno>
#include <cstring>

namespace quorlix {

std::string os_error_text(int code) {
  if (code == EMFILE || code == ENFILE) return kTooManyFilesOpen;
  char buf[256];
  // The GNU strerror_r may answer a static text instead of filling buf.
  const char* text = ::strerror_r(code, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(code) + ")";
}

namespace {
bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
// A character has at most three bytes after its first, so a cut moves at most that far; in
// bytes that are no UTF-8 it stays near where it was asked for.
constexpr std::size_t kMaxCutShift = 3;
}  // namespace

std::string quoted_input(std::string_view input) {
  if (input.size() <= kQuotedInputLimit) return std::string(input);
  std::size_t head = kQuotedInputKeep;
  for (std::size_t k = 0; k < kMaxCutShift && continuation_byte(input[head]); ++k) --head;
  std::size_t tail = input.size() - kQuotedInputKeep;
  for (std::size_t k = 0; k < kMaxCutShift && continuation_byte(input[tail]); ++k) ++tail;
  std::string out;
  out.reserve(head + 3 + (input.size() - tail));
  out.append(input.substr(0, head));
  out.append("\xE2\x80\xA6");  // U+2026 HORIZONTAL ELLIPSIS
  out.append(input.substr(tail));
  return out;
}

}  // namespace quorlix
