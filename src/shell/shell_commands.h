// File: shell_commands.h
// The application shell's own commands: session, windows, open items and the menu bar.
#pragma once

#include "shell/invocation.h"

namespace quorlix::shell {

Result<Json> cmd_load_session(Invocation& inv);
Result<Json> cmd_save_session(Invocation& inv);
Result<Json> cmd_report_window_state(Invocation& inv);
Result<Json> cmd_open_new_window(Invocation& inv);
Result<Json> cmd_take_pending_open_files(Invocation& inv);
Result<Json> cmd_set_menu_accelerators(Invocation& inv);
Result<Json> cmd_sync_theme_menu(Invocation& inv);
Result<Json> cmd_sync_view_menu(Invocation& inv);

}  // namespace quorlix::shell
