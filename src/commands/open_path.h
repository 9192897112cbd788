// The page's Open Path field: resolving a typed path to an existing file (resolve_open_path) and
// proposing completions as it is typed (complete_path).
#pragma once

#include "commands/command_table.h"

namespace quorlix::commands {

void register_open_path(CommandTable& table);

Result<Json> cmd_resolve_open_path(Invocation& inv);
Result<Json> cmd_complete_path(Invocation& inv);

}  // namespace quorlix::commands
