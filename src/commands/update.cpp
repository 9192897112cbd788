#include "commands/update.h"

#include "commands/shell.h"
#include "updater/update_manager.h"

namespace quorlix::commands {

Result<Json> cmd_update_check(Invocation& inv) {
  QX_TRY(manager, inv.state<updater::UpdateManager>("manager"));
  (void)manager;
  QX_TRY(manual, inv.args.flag("manual"));
  (void)manual;
  return std::unexpected(std::string("update_check is not implemented yet"));
}

Result<Json> cmd_update_download(Invocation& inv) {
  QX_TRY(manager, inv.state<updater::UpdateManager>("manager"));
  (void)manager;
  QX_TRY(onEvent, inv.args.text("onEvent"));
  (void)onEvent;
  QX_TRY(channel, host::parse_channel(onEvent));
  (void)channel;
  return std::unexpected(std::string("update_download is not implemented yet"));
}

Result<Json> cmd_update_install_and_restart(Invocation& inv) {
  QX_TRY(manager, inv.state<updater::UpdateManager>("manager"));
  (void)manager;
  return std::unexpected(std::string("update_install_and_restart is not implemented yet"));
}

Result<Json> cmd_quit_cancelled(Invocation& inv) {
  QX_TRY(manager, inv.state<updater::UpdateManager>("manager"));
  QX_TRY(shell, inv.state<ShellPort>("state"));
  shell->cancel_quit(inv.host);
  if (manager->restart_pending.exchange(false)) {
    bool installed = false;
    if (auto slot = manager->download.lock()) installed = (*slot)->installed;
    inv.host.emit_all("update-restart-cancelled", Json{{"installed", installed}});
  }
  return Json(nullptr);
}

void register_update(CommandTable& table) {
  table.add("update_check", RunKind::Task, cmd_update_check);
  table.add("update_download", RunKind::Task, cmd_update_download);
  table.add("update_install_and_restart", RunKind::Task, cmd_update_install_and_restart);
  table.add("quit_cancelled", RunKind::Main, cmd_quit_cancelled);
}

}  // namespace quorlix::commands
