#include "commands/file_commands.h"

#include "lib/state.h"

namespace quorlix::commands {

Result<Json> cmd_save_file(Invocation& inv) {
  QX_TRY(state, inv.state<quorlix::AppState>("state"));
  (void)state;
  QX_TRY(path, inv.args.text("path"));
  (void)path;
  QX_TRY(content, inv.args.text("content"));
  (void)content;
  QX_TRY(window, inv.args.optional_record<Json>("window", [](const Json& j) -> Result<Json> { return j; }));
  (void)window;
  QX_TRY(format, inv.args.optional_record<Json>("format", [](const Json& j) -> Result<Json> { return j; }));
  (void)format;
  QX_TRY(options, inv.args.optional_record<Json>("options", [](const Json& j) -> Result<Json> { return j; }));
  (void)options;
  QX_TRY(expectedBaseline, inv.args.optional_record<Json>("expectedBaseline", [](const Json& j) -> Result<Json> { return j; }));
  (void)expectedBaseline;
  return std::unexpected(std::string("save_file is not implemented yet"));
}

}  // namespace quorlix::commands
