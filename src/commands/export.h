// export_document: the page's export request, read in full; the export itself is not written yet.
#pragma once

#include "commands/command_table.h"

namespace quorlix::commands {

void register_export(CommandTable& table);

Result<Json> cmd_export_document(Invocation& inv);

}  // namespace quorlix::commands
