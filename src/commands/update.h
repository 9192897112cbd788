// File: update_commands.h
// Command bodies of this module, as the dispatcher calls them.
#pragma once

#include "shell/invocation.h"

namespace quorlix::commands {
Result<Json> cmd_update_check(Invocation& inv);
Result<Json> cmd_update_download(Invocation& inv);
Result<Json> cmd_update_install_and_restart(Invocation& inv);
Result<Json> cmd_quit_cancelled(Invocation& inv);

}  // namespace quorlix::commands
