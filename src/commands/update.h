// The update service's commands: update_check, update_download (progress on the page's
// channel), update_install_and_restart (then every window is asked to close), and
// quit_cancelled, which also stands down a pending restart.
#pragma once

#include "commands/command_table.h"

namespace quorlix::commands {

void register_update(CommandTable& table);

Result<Json> cmd_update_check(Invocation& inv);
Result<Json> cmd_update_download(Invocation& inv);
Result<Json> cmd_update_install_and_restart(Invocation& inv);
Result<Json> cmd_quit_cancelled(Invocation& inv);

}  // namespace quorlix::commands
