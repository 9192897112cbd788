// Editor windows: creating further ones with unique labels, ending (or relaunching) the
// program when the last one is destroyed, and the port through which the shell's commands
// reach windows and open items. Everything here runs on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "commands/shell.h"
#include "host/host.h"
#include "shell/state.h"

namespace quorlix::shell {

// "index.html", or "index.html?restoreWindow=N" for a window that restores session window N.
[[nodiscard]] std::string editor_window_url(std::optional<std::uint64_t> restore_index);

// Opens "window-N" with N drawn from WindowsState::window_counter, skipping labels the host
// already has. Counts the window as open only once it is built; a failed build answers the
// host's text and uses up its number.
[[nodiscard]] Result<std::string> create_editor_window(host::Host& host, WindowsState& state, std::optional<std::uint64_t> restore_index);

// The window-event handler: acts on Destroyed of editor windows (export views are ignored).
void on_window_event(host::Host& host, const host::WindowEvent& event);

void remove_open_files_listener(OpenFilesInbox& inbox, std::string_view label);

// True when an installed update was pending and the host was asked to relaunch.
bool restart_if_update_pending(host::Host& host);
void request_app_exit(host::Host& host);

// quit_cancelled's part: quitting stops, and the states of windows no longer open go.
void cancel_quit(host::Host& host, WindowsState& state);

// The quit an installed update starts: quitting is set, then every web-view window is asked to
// close (each page may hold its close).
void quit_all_windows(host::Host& host, WindowsState& state);

// Windows and open items as the shell's commands reach them.
[[nodiscard]] commands::ShellPort shell_port(std::shared_ptr<WindowsState> windows, std::shared_ptr<OpenFilesInbox> inbox);

}  // namespace quorlix::shell
