// Errors as values: a result is the value or the text of what went wrong, ready to show the
// page; the system's own texts for error numbers come from here too.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace quorlix {

template <class T>
using Result = std::expected<T, std::string>;
using Bytes = std::vector<std::uint8_t>;

// The system's text for error number `code`: its description and the number,
// "No such file or directory (os error 2)". Any thread.
[[nodiscard]] std::string os_error_text(int code);

}  // namespace quorlix

// Unwraps a Result inside a body returning Result<...>, handing its error on unchanged.
#define QX_TRY(var, expr)                                                   \
  auto var##_result_ = (expr);                                             \
  if (!var##_result_) return std::unexpected(std::move(var##_result_).error()); \
  auto var = std::move(*var##_result_)
