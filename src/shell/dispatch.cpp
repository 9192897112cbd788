/*
 * Routes a host command call by name to its body and sends the body's result back through the
 * call's reply. Each entry's run kind decides the thread: Main bodies run at once on the calling
 * thread, while Task and TaskBlocking entries both take the branch that spawns on the host
 * runtime. run_and_answer always resolves the reply, converting a thrown std::exception into an
 * error result.
 */
#include "shell/dispatch.h"

#include "commands/files.h"
#include "commands/syntax.h"
#include "commands/update.h"
#include "default_app/default_app.h"
#include "commands/export.h"
#include "shell/shell_commands.h"

namespace quorlix::shell {

namespace {
using enum RunKind;

// Each entry gives the command name the page sends, where its body runs, and the body.
constexpr CommandEntry kCommands[] = {
    {"open_file", Main, commands::cmd_open_file},
    {"get_line_range", Main, commands::cmd_get_line_range},
    {"release_document", Main, commands::cmd_release_document},
    {"read_document", Task, commands::cmd_read_document},
    {"save_file", Task, commands::cmd_save_file},
    {"search_file", Task, commands::cmd_search_file},
    {"replace_in_buffer", Task, commands::cmd_replace_in_buffer},
    {"resolve_open_path", Task, commands::cmd_resolve_open_path},
    {"complete_path", Task, commands::cmd_complete_path},
    {"detect_language", Main, commands::cmd_detect_language},
    {"get_syntax_highlights", Main, commands::cmd_get_syntax_highlights},
    {"apply_syntax_edit", Main, commands::cmd_apply_syntax_edit},
    {"forget_syntax_state", Main, commands::cmd_forget_syntax_state},
    {"export_document", Task, exporter::cmd_export_document},
    {"update_check", Task, commands::cmd_update_check},
    {"update_download", Task, commands::cmd_update_download},
    {"update_install_and_restart", Task, commands::cmd_update_install_and_restart},
    {"quit_cancelled", Main, commands::cmd_quit_cancelled},
    {"load_session", Main, cmd_load_session},
    {"save_session", Main, cmd_save_session},
    {"report_window_state", Main, cmd_report_window_state},
    {"open_new_window", Main, cmd_open_new_window},
    {"take_pending_open_files", Main, cmd_take_pending_open_files},
    {"set_menu_accelerators", Main, cmd_set_menu_accelerators},
    {"sync_theme_menu", Main, cmd_sync_theme_menu},
    {"sync_view_menu", Main, cmd_sync_view_menu},
    {"default_app_status", TaskBlocking, default_app::cmd_default_app_status},
    {"make_default_app", TaskBlocking, default_app::cmd_make_default_app},
};

void run_and_answer(host::Host& host, const host::CommandCall& call, CommandBody body) {
  // The Invocation is built from the host and the call, and the body reads its arguments through
  // it.
  Invocation inv(host, call);
  Result<Json> result;
  try {
    result = body(inv);
  } catch (const std::exception& e) {
    // Exceptions never cross the bridge: a body that threw answers with its message.
    result = std::unexpected(std::string(e.what()));
  }
  call.reply.resolve(std::move(result));
}
}  // namespace

std::span<const CommandEntry> command_table() { return kCommands; }

bool dispatch_command(host::Host& host, host::CommandCall& call) {
  const CommandEntry* entry = nullptr;
  // Every entry is compared; if two entries shared a name, the last one would win.
  for (const auto& e : kCommands)
    if (e.name == call.command) entry = &e;
  // An unknown name leaves the call untouched and returns false so the caller can deal with it.
  if (!entry) return false;
  if (entry->run == Main) {
    run_and_answer(host, call, entry->body);
  } else {
    // The whole call moves into the task; its arguments are read on the worker thread.
    host.runtime().spawn([&host, call = std::move(call), body = entry->body] { run_and_answer(host, call, body); });
  }
  return true;
}

// Forwards to dispatch_command, with the same result and effects.
bool invoke_handler(host::Host& host, host::CommandCall& call) { return dispatch_command(host, call); }

}  // namespace quorlix::shell
