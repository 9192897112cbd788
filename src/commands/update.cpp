#include "commands/update.h"

#include <algorithm>

#include "shell/state.h"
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
  QX_TRY(state, inv.state<AppState>("state"));
  auto open = inv.host.webview_labels();
  state->quitting.exchange(false);
  if (auto states = state->window_states.lock()) {
    std::erase_if(**states, [&](const auto& entry) { return std::find(open.begin(), open.end(), entry.first) == open.end(); });
  }
  if (manager->restart_pending.exchange(false)) {
    bool installed = false;
    if (auto slot = manager->download.lock()) installed = (*slot)->installed;
    inv.host.emit_all("update-restart-cancelled", Json{{"installed", installed}});
  }
  return Json(nullptr);
}

}  // namespace quorlix::commands
