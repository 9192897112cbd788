// Errors as values: a result is the value or the text of what went wrong, ready to show the
// page; the system's own texts for error numbers, and the form outside input takes when an
// error quotes it, come from here too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quorlix {

// The error is the text to show unless a caller names another kind (an error number, a fault
// with a place) for callers that phrase it themselves.
template <class T, class E = std::string>
using Result = std::expected<T, E>;
using Bytes = std::vector<std::uint8_t>;

// The system's text for error number `code`: its description and the number,
// "No such file or directory (os error 2)". Any thread. Descriptors running out (EMFILE, ENFILE)
// say what the user can do about it instead: kTooManyFilesOpen.
[[nodiscard]] std::string os_error_text(int code);
inline constexpr const char* kTooManyFilesOpen = "too many files are open; close some documents";

// Outside input that an error text quotes (a path, a value, a name the page sent) is shown
// whole up to kQuotedInputLimit bytes. Longer input shows its first and last kQuotedInputKeep
// bytes around an ellipsis, cut on character boundaries (so at most that many each side), so that
// a path of megabytes makes no error of megabytes and still shows where it starts and ends.
inline constexpr std::size_t kQuotedInputLimit = 1024;
inline constexpr std::size_t kQuotedInputKeep = 512;
// `input` as an error text quotes it. Any thread.
[[nodiscard]] std::string quoted_input(std::string_view input);

}  // namespace quorlix

// Unwraps a Result inside a body returning Result<...>, handing its error on unchanged.
#define QX_TRY(var, expr)                                                       \
  auto var##_result_ = (expr);                                                  \
  if (!var##_result_) return std::unexpected(std::move(var##_result_).error()); \
  auto var = std::move(*var##_result_)
