/*
 * Holds command bodies that read their state and arguments, then always answer with a fixed error
 * text naming the command.
 */
#include "commands/file_commands.h"

#include "lib/state.h"

namespace quorlix::commands {

Result<Json> cmd_open_file(Invocation& inv) {
  // The state and each argument are still read first, so a missing "state" or a bad argument
  // answers with its own failure instead of the fixed text.
  QX_TRY(state, inv.state<quorlix::AppState>("state"));
  (void)state;
  QX_TRY(path, inv.args.text("path"));
  (void)path;
  return std::unexpected(std::string("open_file is not implemented yet"));
}

Result<Json> cmd_get_line_range(Invocation& inv) {
  QX_TRY(state, inv.state<quorlix::AppState>("state"));
  (void)state;
  QX_TRY(path, inv.args.text("path"));
  (void)path;
  QX_TRY(startLine, inv.args.unsigned64("startLine"));
  (void)startLine;
  QX_TRY(endLine, inv.args.unsigned64("endLine"));
  (void)endLine;
  return std::unexpected(std::string("get_line_range is not implemented yet"));
}

Result<Json> cmd_release_document(Invocation& inv) {
  QX_TRY(state, inv.state<quorlix::AppState>("state"));
  (void)state;
  QX_TRY(path, inv.args.text("path"));
  (void)path;
  return std::unexpected(std::string("release_document is not implemented yet"));
}

Result<Json> cmd_read_document(Invocation& inv) {
  // This body reads no state, so only a bad "path" comes before the fixed text.
  QX_TRY(path, inv.args.text("path"));
  (void)path;
  return std::unexpected(std::string("read_document is not implemented yet"));
}

}  // namespace quorlix::commands
