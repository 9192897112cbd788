/*
 * Implements the shell's commands as CommandBody functions. Each reads its state and arguments
 * from the Invocation and calls into the session, window, open-file or menu code. It answers with
 * the result as Json, or null when there is nothing to return.
 */
#include "shell/shell_commands.h"

#include "shell/open_files.h"
#include "shell/session.h"
#include "shell/state.h"
#include "shell/windows.h"
#include "menu/menu.h"

namespace quorlix::shell {

namespace {
// `accelerators`: an object whose values are texts or nulls.
Result<std::vector<std::pair<std::string, std::optional<std::string>>>> accelerator_map(const Json& j) {
  if (!j.is_object()) return std::unexpected(host::invalid_type(j, "a map"));
  std::vector<std::pair<std::string, std::optional<std::string>>> out;
  for (const auto& [id, value] : j.items()) {
    if (value.is_null()) {
      out.emplace_back(id, std::nullopt);
      continue;
    }
    if (!value.is_string()) return std::unexpected(host::invalid_type(value, "a string"));
    out.emplace_back(id, value.get<std::string>());
  }
  return out;
}
}  // namespace

// The restored windows, each with its per-tab flags for whether the file still exists, become the
// command's Json answer.
Result<Json> cmd_load_session(Invocation&) { return load_session(); }

Result<Json> cmd_save_session(Invocation& inv) {
  QX_TRY(state, inv.state<AppState>("state"));
  if (auto done = save_session(inv.host, *state); !done) return std::unexpected(done.error());
  return Json(nullptr);
}

Result<Json> cmd_report_window_state(Invocation& inv) {
  QX_TRY(state, inv.state<AppState>("state"));
  QX_TRY(label, inv.args.text("label"));
  QX_TRY(tabs, inv.args.record<std::vector<TabState>>("tabs", parse_tab_list));
  // The report replaces the window's whole stored entry, tabs and active index together.
  QX_TRY(active, inv.args.unsigned64("activeTabIndex"));
  if (auto done = store_window_state(*state, label, WindowState{std::move(tabs), active}); !done) return std::unexpected(done.error());
  return Json(nullptr);
}

Result<Json> cmd_open_new_window(Invocation& inv) {
  QX_TRY(state, inv.state<AppState>("state"));
  // restoreIndex may be absent; the answer is the label of the window just created.
  QX_TRY(restore, inv.args.optional_unsigned64("restoreIndex"));
  QX_TRY(label, create_editor_window(inv.host, *state, restore));
  return Json(label);
}

Result<Json> cmd_take_pending_open_files(Invocation& inv) {
  // The caller's own window label becomes a listener, so later open requests are emitted to that
  // window.
  QX_TRY(window, inv.calling_window());
  QX_TRY(inbox, inv.state<OpenFilesInbox>("inbox"));
  return take_pending_open_files(*inbox, window);
}

Result<Json> cmd_set_menu_accelerators(Invocation& inv) {
  QX_TRY(state, inv.state<AppState>("state"));
  QX_TRY(accelerators, (inv.args.record<std::vector<std::pair<std::string, std::optional<std::string>>>>("accelerators", accelerator_map)));
  // Answers with whatever set_menu_accelerators reports as not applied.
  QX_TRY(not_applied, menu::set_menu_accelerators(inv.host, *state, accelerators));
  return Json(not_applied);
}

Result<Json> cmd_sync_theme_menu(Invocation& inv) {
  QX_TRY(state, inv.state<AppState>("state"));
  QX_TRY(theme, inv.args.text("theme"));
  if (auto done = menu::sync_theme_menu(inv.host, *state, theme); !done) return std::unexpected(done.error());
  return Json(nullptr);
}

Result<Json> cmd_sync_view_menu(Invocation& inv) {
  QX_TRY(state, inv.state<AppState>("state"));
  QX_TRY(word_wrap, inv.args.flag("wordWrap"));
  QX_TRY(ruler, inv.args.flag("ruler"));
  QX_TRY(column, inv.args.unsigned32("rulerColumn"));
  if (auto done = menu::sync_view_menu(inv.host, *state, word_wrap, ruler, column); !done) return std::unexpected(done.error());
  return Json(nullptr);
}

}  // namespace quorlix::shell
