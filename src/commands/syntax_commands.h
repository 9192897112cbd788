// File: syntax_commands.h
// Command bodies of this module, as the dispatcher calls them.
#pragma once

#include "lib/invocation.h"

namespace quorlix::commands {
Result<Json> cmd_detect_language(Invocation& inv);
Result<Json> cmd_get_syntax_highlights(Invocation& inv);
Result<Json> cmd_apply_syntax_edit(Invocation& inv);
Result<Json> cmd_forget_syntax_state(Invocation& inv);

}  // namespace quorlix::commands
