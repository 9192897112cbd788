/*
 * Builds the program's command table by letting each feature add its commands in turn, in the
 * order below.
 */
#include "commands/commands.h"

#include "commands/default_app.h"
#include "commands/export.h"
#include "commands/files.h"
#include "commands/follow.h"
#include "commands/open_path.h"
#include "commands/save.h"
#include "commands/search.h"
#include "commands/session.h"
#include "commands/shell.h"
#include "commands/syntax.h"
#include "commands/update.h"

namespace quorlix::commands {

CommandTable program_commands() {
  CommandTable table;
  // Two features that add the same name abort start-up, since add refuses a name already in the
  // table.
  register_files(table);
  register_follow(table);
  register_save(table);
  register_search(table);
  register_open_path(table);
  register_syntax(table);
  register_export(table);
  register_update(table);
  register_session(table);
  register_shell(table);
  register_default_app(table);
  return table;
}

}  // namespace quorlix::commands
