// session.json as text: the pretty writer and the reader. The reader checks the file as
// strictly as the page's arguments are checked and says where it failed, as "{cause} at line
// {L} column {C}" (the column counts the bytes of the line read so far).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "shell/state.h"

namespace quorlix::shell::detail {

struct SessionState {
  std::vector<WindowState> windows;
};

// Two-space indentation, ": " after keys, [] for an empty list, no newline at the end.
[[nodiscard]] std::string write_session_text(const SessionState& session);
[[nodiscard]] Result<SessionState> read_session_text(std::string_view text);

// A JSON string literal: quotes, backslashes and control characters escaped, the rest as is.
[[nodiscard]] std::string json_string_literal(std::string_view text);

}  // namespace quorlix::shell::detail
