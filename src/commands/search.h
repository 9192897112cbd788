// Searching a file on disk page by page (search_file; an open document in the version it shows)
// and replacing in the editor's buffer (replace_in_buffer): their option records and replies
// around the search engine.
#pragma once

#include "commands/command_table.h"

namespace quorlix::commands {

void register_search(CommandTable& table);

Result<Json> cmd_search_file(Invocation& inv);
Result<Json> cmd_replace_in_buffer(Invocation& inv);

}  // namespace quorlix::commands
