/*
 * Runs the shell's commands by fetching `ShellPort` or `MenuPort` from host state and forwarding
 * to them. It also turns `OpenItem` records into the JSON the page receives, and reads the page's
 * accelerator map into id and text pairs. All five commands run on the main thread, matching the
 * ports' own rule.
 */
#include "commands/shell.h"

#include "commands/args.h"

namespace quorlix::commands {

namespace {
// `accelerators`: an object whose values are texts or nulls.
Result<std::vector<AcceleratorChoice>> accelerator_map(const Json& j) {
  if (!j.is_object()) return std::unexpected(invalid_type(j, "a map"));
  std::vector<AcceleratorChoice> out;
  // Pairs follow the JSON object's own iteration order. A null value becomes no accelerator for
  // that id, and any value that is neither null nor a string fails the whole map.
  for (const auto& [id, value] : j.items()) {
    if (value.is_null()) {
      out.emplace_back(id, std::nullopt);
      continue;
    }
    if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
    out.emplace_back(id, value.get<std::string>());
  }
  return out;
}
}  // namespace

Json open_item_json(const OpenItem& item) {
  Json j = Json::object();
  switch (item.kind) {
    case OpenItem::Kind::File: j["kind"] = "file"; break;
    case OpenItem::Kind::NewFile: j["kind"] = "newFile"; break;
    case OpenItem::Kind::Folder: j["kind"] = "folder"; break;
    case OpenItem::Kind::Missing: j["kind"] = "missing"; break;
  }
  j["path"] = item.path;
  // Only a new file carries mode, language and baseline; the other kinds send just `kind` and
  // `path`.
  if (item.kind == OpenItem::Kind::NewFile) {
    j["mode"] = item.mode;
    j["language"] = item.language;
    j["baseline"] = Json{{"stamp", item.baseline.stamp}, {"lossy", item.baseline.lossy}};
  }
  return j;
}

Json serialize_open_items(const std::vector<OpenItem>& items) {
  Json array = Json::array();
  for (const auto& item : items) array.push_back(open_item_json(item));
  return array;
}

Result<Json> cmd_open_new_window(Invocation& inv) {
  QX_TRY(shell, inv.state<ShellPort>("state"));
  // An absent `restoreIndex` reaches the port as `std::nullopt`.
  QX_TRY(restore, inv.args.optional_unsigned64("restoreIndex"));
  QX_TRY(label, shell->open_window(inv.host, restore));
  return Json(label);
}

Result<Json> cmd_take_pending_open_files(Invocation& inv) {
  // The calling window is resolved before the port, so a call without a window fails first. The
  // port is looked up under "inbox" here rather than "state".
  QX_TRY(window, inv.calling_window());
  QX_TRY(shell, inv.state<ShellPort>("inbox"));
  return serialize_open_items(shell->take_pending_open_files(window));
}

Result<Json> cmd_set_menu_accelerators(Invocation& inv) {
  QX_TRY(menu, inv.state<MenuPort>("state"));
  QX_TRY(accelerators, inv.args.record<std::vector<AcceleratorChoice>>("accelerators", accelerator_map));
  QX_TRY(not_applied, menu->set_accelerators(inv.host, accelerators));
  // Ids whose text did not parse are sent back as a list, and the command still succeeds when that
  // list is not empty.
  return Json(not_applied);
}

Result<Json> cmd_sync_theme_menu(Invocation& inv) {
  QX_TRY(menu, inv.state<MenuPort>("state"));
  QX_TRY(theme, inv.args.text("theme"));
  if (auto done = menu->sync_theme(inv.host, theme); !done) return std::unexpected(done.error());
  return Json(nullptr);
}

Result<Json> cmd_sync_view_menu(Invocation& inv) {
  QX_TRY(menu, inv.state<MenuPort>("state"));
  QX_TRY(word_wrap, inv.args.flag("wordWrap"));
  QX_TRY(ruler, inv.args.flag("ruler"));
  // Read as 32 bits because the port takes `std::uint32_t`, so a larger value fails here as a bad
  // argument.
  QX_TRY(column, inv.args.unsigned32("rulerColumn"));
  if (auto done = menu->sync_view(inv.host, word_wrap, ruler, column); !done) return std::unexpected(done.error());
  return Json(nullptr);
}

void register_shell(CommandTable& table) {
  table.add("open_new_window", RunKind::Main, cmd_open_new_window);
  table.add("take_pending_open_files", RunKind::Main, cmd_take_pending_open_files);
  table.add("set_menu_accelerators", RunKind::Main, cmd_set_menu_accelerators);
  table.add("sync_theme_menu", RunKind::Main, cmd_sync_theme_menu);
  table.add("sync_view_menu", RunKind::Main, cmd_sync_view_menu);
}

}  // namespace quorlix::commands
