// The command layer's face: every feature's commands in one table, in the order the features
// register them.
#pragma once

#include "commands/command_table.h"

namespace quorlix::commands {

// The program's commands: files, save, search, open path, syntax, export, update, session,
// shell and default app, each feature adding its own.
[[nodiscard]] CommandTable program_commands();

}  // namespace quorlix::commands
