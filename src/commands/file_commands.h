// File: file_commands.h
// Command bodies of this module, as the dispatcher calls them.
#pragma once

#include "lib/invocation.h"

namespace quorlix::commands {
Result<Json> cmd_open_file(Invocation& inv);
Result<Json> cmd_get_line_range(Invocation& inv);
Result<Json> cmd_release_document(Invocation& inv);
Result<Json> cmd_read_document(Invocation& inv);
Result<Json> cmd_save_file(Invocation& inv);
Result<Json> cmd_search_file(Invocation& inv);
Result<Json> cmd_replace_in_buffer(Invocation& inv);
Result<Json> cmd_resolve_open_path(Invocation& inv);
Result<Json> cmd_complete_path(Invocation& inv);

}  // namespace quorlix::commands
