// File: windows.h
// Editor windows: creating further ones with unique labels, and ending (or relaunching) the
// program when the last one is destroyed. Everything here runs on the main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/host.h"
#include "shell/state.h"

namespace quorlix::shell {


// "index.html", or "index.html?restoreWindow=N" for a window that restores session window N.
[[nodiscard]] std::string editor_window_url(std::optional<std::uint64_t> restore_index);

// Opens "window-N" with N drawn from AppState::window_counter, skipping labels the host
// already has. Counts the window as open only once it is built; a failed build answers the
// host's text and uses up its number.
[[nodiscard]] Result<std::string> create_editor_window(host::Host& host, AppState& state, std::optional<std::uint64_t> restore_index);

// The window-event handler: acts on Destroyed of editor windows (export views are ignored).
void on_window_event(host::Host& host, const host::WindowEvent& event);

void remove_open_files_listener(OpenFilesInbox& inbox, std::string_view label);

// True when an installed update was pending and the host was asked to relaunch.
bool restart_if_update_pending(host::Host& host);
void request_app_exit(host::Host& host);

}  // namespace quorlix::shell
