// export_document: reads the page's export request and runs the export to its end.
#pragma once

#include "commands/command_table.h"

namespace quorlix::commands {

void register_export(CommandTable& table);

Result<Json> cmd_export_document(Invocation& inv);

}  // namespace quorlix::commands
