// The session commands (load_session, save_session, report_window_state): the page's tab and
// window records, the reader of a tab that the page's arguments and session.json share, and the
// port through which the commands reach the shell's session.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_table.h"
#include "core/result.h"

namespace quorlix::commands {

struct TabState {
  std::optional<std::string> path;
  std::uint64_t cursor_line = 0;
  std::uint64_t cursor_column = 0;
  double scroll_top = 0;
  std::string mode;
};

struct WindowState {
  std::vector<TabState> tabs;
  std::uint64_t active_tab_index = 0;
};

// A window of the saved session, with whether each tab's file is still there.
struct RestoredWindow {
  WindowState window;
  std::vector<bool> tab_exists;  // one per tab; a tab without a file counts as there
};

// The shell's session, registered as host state at start-up. Main thread.
struct SessionPort {
  // The windows of session.json; none when the file cannot be examined. Fails with the
  // system's text or the reader's "{cause} at line {L} column {C}".
  std::function<Result<std::vector<RestoredWindow>>()> load;
  // Writes the live windows' states to session.json. Fails with the poisoned-lock text or the
  // system's text.
  std::function<Result<void>(host::Host& host)> save;
  // Replaces the label's whole entry. Fails with the poisoned-lock text.
  std::function<Result<void>(const std::string& label, WindowState window)> report_window_state;
};

void register_session(CommandTable& table);

Result<Json> cmd_load_session(Invocation& inv);
Result<Json> cmd_save_session(Invocation& inv);
Result<Json> cmd_report_window_state(Invocation& inv);

// ---- Reading a tab. Its fields in record order; a tab without a file may leave `path` out of
// an object (not out of an array).
inline constexpr std::string_view kTabStateFields[] = {"path", "cursorLine", "cursorColumn", "scrollTop", "mode"};
inline constexpr std::string_view kTabStateOptional[] = {"path"};

// Reads field `k` of a tab from `source`, which offers optional_path(), u64(), f64() and
// text(), each a std::expected whose error is Source::Fault. The one reader of a tab's fields:
// the page's records read it from JSON values, session.json from its text (to say where a
// fault is).
template <class Source>
Result<void, typename Source::Fault> read_tab_field(TabState& tab, std::size_t k, Source& source) {
  auto assign = [](auto& into, auto value) -> Result<void, typename Source::Fault> {
    if (!value) return std::unexpected(std::move(value).error());
    into = std::move(*value);
    return {};
  };
  switch (k) {
    case 0: return assign(tab.path, source.optional_path());
    case 1: return assign(tab.cursor_line, source.u64());
    case 2: return assign(tab.cursor_column, source.u64());
    case 3: return assign(tab.scroll_top, source.f64());
    default: return assign(tab.mode, source.text());
  }
}

// The page's records (the `tabs` argument). Every element there is, or every value given, is
// read before a wrong length or an absent key is reported. Errors are bare causes, as Args wraps them.
[[nodiscard]] Result<TabState> parse_tab_state(const Json& value);
[[nodiscard]] Result<std::vector<TabState>> parse_tab_list(const Json& value);

// The reply of load_session: {windows: [{tabs: [{path, cursorLine, cursorColumn, scrollTop,
// mode, exists}], activeTabIndex}]}.
[[nodiscard]] Json restored_session_json(const std::vector<RestoredWindow>& windows);

}  // namespace quorlix::commands
