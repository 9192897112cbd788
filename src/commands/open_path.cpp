/*
 * Two page commands for the Open Path field. Each reads the typed "input" path and works against
 * the home directory: resolve returns one path as a string, and complete returns an array of
 * {name, text, isDir} entries.
 */
#include "commands/open_path.h"

#include "fileio/typed_path.h"

namespace quorlix::commands {

Result<Json> cmd_resolve_open_path(Invocation& inv) {
  QX_TRY(input, inv.args.path("input"));
  QX_TRY(path, fileio::resolve_open_path(input, fileio::home_dir()));
  return Json(std::move(path));
}

Result<Json> cmd_complete_path(Invocation& inv) {
  QX_TRY(input, inv.args.path("input"));
  Json out = Json::array();
  for (const auto& c : fileio::complete_path(input, fileio::home_dir()))
    out.push_back(Json{{"name", c.name}, {"text", c.text}, {"isDir", c.is_dir}});
  return out;
}

void register_open_path(CommandTable& table) {
  table.add("resolve_open_path", RunKind::Task, cmd_resolve_open_path);
  table.add("complete_path", RunKind::Task, cmd_complete_path);
}

}  // namespace quorlix::commands
