// save_file: its strict argument records and its reply, around the document engine's save.
#pragma once

#include "commands/command_table.h"
#include "fileio/save.h"

namespace quorlix::commands {

void register_save(CommandTable& table);

Result<Json> cmd_save_file(Invocation& inv);

// The "expectedBaseline" record of save_file and search_file: {stamp, lossy}.
[[nodiscard]] Result<fileio::DocumentBaseline> read_baseline(const Json& value);

// The reply of save_file: {encoding, encodingId, hasBom, lineEnding, sizeBytes, window, baseline}.
[[nodiscard]] Json save_outcome_json(const fileio::SaveOutcome& outcome);

}  // namespace quorlix::commands
