// Start-up: registers the shared state and the commands' ports, installs the handlers, and
// builds the compiled-in context on a thread of its own.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/host.h"
#include "shell/context.h"
#include "shell/state.h"

namespace quorlix::shell {

// Registers the windows' state, the open documents, the menu's ids, the open-files inbox, the
// update manager, the syntax registry and the commands' ports, then installs every handler
// with the program's command table, in start-up order. Used by the program and by the headless
// harness alike.
void prepare_host(host::Host& host, std::vector<std::string> arguments);

// Builds the context on a thread with an 8 MiB stack and waits for it. Errors carry the text
// to print before exiting with code 101.
[[nodiscard]] Result<Context> build_context_on_own_thread();

// The next OpenItem of the command line, skipping options and empty arguments.
[[nodiscard]] std::optional<OpenItem> next_command_line_item(std::vector<std::string>::const_iterator& it,
                                                             std::vector<std::string>::const_iterator end, const std::string& base);
// The local path of a file URL, or nothing (another host, another scheme, or a path holding a NUL).
[[nodiscard]] std::optional<std::string> file_url_path(std::string_view url);

void setup_app(host::Host& host, const std::vector<std::string>& arguments);
void on_run_event(host::Host& host, const host::RunEvent& event);
// Menu choices, forwarded to the menu module; a new window's result is dropped.
void on_menu_event(host::Host& host, std::string_view id);

}  // namespace quorlix::shell
