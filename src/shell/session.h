// The session of windows and tabs: the latest report of each window in
// WindowsState::window_states, written to session.json on request and read back for restoring.
// The native side only stores tabs; it checks nothing but whether a restored tab's file is
// still there. Everything here runs on the main thread; the map stays behind its own lock.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "commands/session.h"
#include "host/host.h"
#include "shell/state.h"

namespace quorlix::shell {

// ---- Operations on window_states.
// Fails with the poisoned-lock text; otherwise replaces the label's whole entry.
[[nodiscard]] Result<void> store_window_state(WindowsState& state, const std::string& label, WindowState window);
// Drops every entry whose label is not in `live`. Used while the lock is held by the caller.
void prune_window_states(std::unordered_map<std::string, WindowState>& states, const std::vector<std::string>& live);
// Nothing while quitting (the quit's session still lists the window); a poisoned lock is left alone.
void forget_window_state(WindowsState& state, std::string_view label);
// Label -> paths of its tabs (tabs without a file skipped). A poisoned lock is read as it is.
[[nodiscard]] std::unordered_map<std::string, std::vector<std::string>> tab_path_snapshot(WindowsState& state);

// ---- session.json
// app_data_dir() joined with "session.json". Creates nothing.
[[nodiscard]] std::string session_file_path();
// `main` first, then the other labels byte by byte (window-10 before window-2).
[[nodiscard]] bool session_label_before(std::string_view a, std::string_view b);

// Prunes (unless quitting), orders and writes the live windows' states. The file is replaced
// through a temporary sibling and a rename, readable by the user only. Fails with the
// poisoned-lock text or the system's text; a failed write leaves the old file as it was.
[[nodiscard]] Result<void> save_session(host::Host& host, WindowsState& state);
// The saved windows, each tab with whether its file is still a regular file; none when the file
// cannot be examined. Fails with the system's text, the engine's not_regular_text for a pipe,
// socket or device (never waiting on one), or the reader's "{cause} at line {L} column {C}".
[[nodiscard]] Result<std::vector<commands::RestoredWindow>> load_session();

// The session as the session commands reach it.
[[nodiscard]] commands::SessionPort session_port(std::shared_ptr<WindowsState> state);

}  // namespace quorlix::shell
