/*
 * Holds the shell's command handlers: each reads the state and the arguments it names, under the
 * keys the caller sends, and then answers the error built by not_yet.
 */
#include "lib/shell_commands.h"

#include "lib/state.h"

namespace quorlix::shell {

namespace {
// The error text begins with the command name from the call, so a call named "x" answers "x is not
// implemented yet".
Result<Json> not_yet(const Invocation& inv) { return std::unexpected(inv.call.command + " is not implemented yet"); }
// Accepts any JSON as a record's value and returns it unchanged, so the values are not checked
// here.
Result<Json> any_record(const Json& j) { return j; }
}  // namespace

Result<Json> cmd_load_session(Invocation& inv) { return not_yet(inv); }

Result<Json> cmd_save_session(Invocation& inv) {
  QX_TRY(state, inv.state<AppState>("state"));
  (void)state;
  return not_yet(inv);
}

Result<Json> cmd_report_window_state(Invocation& inv) {
  QX_TRY(state, inv.state<AppState>("state"));
  QX_TRY(label, inv.args.text("label"));
  QX_TRY(tabs, inv.args.value("tabs"));
  // activeTabIndex is read as an unsigned 64-bit number and tabs as any JSON value.
  QX_TRY(active, inv.args.unsigned64("activeTabIndex"));
  (void)state, (void)label, (void)tabs, (void)active;
  return not_yet(inv);
}

Result<Json> cmd_open_new_window(Invocation& inv) {
  QX_TRY(state, inv.state<AppState>("state"));
  // restoreIndex may be left out, so it is read as an optional unsigned number.
  QX_TRY(restore, inv.args.optional_unsigned64("restoreIndex"));
  (void)state, (void)restore;
  return not_yet(inv);
}

Result<Json> cmd_take_pending_open_files(Invocation& inv) {
  QX_TRY(window, inv.calling_window());
  QX_TRY(inbox, inv.state<OpenFilesInbox>("inbox"));
  (void)window, (void)inbox;
  return not_yet(inv);
}

Result<Json> cmd_set_menu_accelerators(Invocation& inv) {
  QX_TRY(state, inv.state<AppState>("state"));
  QX_TRY(accelerators, inv.args.record<Json>("accelerators", any_record));
  (void)state, (void)accelerators;
  return not_yet(inv);
}

Result<Json> cmd_sync_theme_menu(Invocation& inv) {
  QX_TRY(state, inv.state<AppState>("state"));
  QX_TRY(theme, inv.args.text("theme"));
  (void)state, (void)theme;
  return not_yet(inv);
}

Result<Json> cmd_sync_view_menu(Invocation& inv) {
  QX_TRY(state, inv.state<AppState>("state"));
  QX_TRY(word_wrap, inv.args.flag("wordWrap"));
  QX_TRY(ruler, inv.args.flag("ruler"));
  // rulerColumn is read as an unsigned 32-bit number, wordWrap and ruler as flags.
  QX_TRY(column, inv.args.unsigned32("rulerColumn"));
  (void)state, (void)word_wrap, (void)ruler, (void)column;
  return not_yet(inv);
}

}  // namespace quorlix::shell
