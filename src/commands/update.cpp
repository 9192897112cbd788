/*
 * Answers the page's update commands by driving the UpdateManager held as state "manager", with
 * the updater Config stored as "updater". Each updater call gets a factory that builds a backend
 * from that config when asked. A check replies with one of three statuses. A download streams
 * progress and finished events over the channel named in onEvent and ends it whatever the outcome.
 * A successful install asks the shell, on the main thread, to quit every window, and
 * quit_cancelled withdraws both that quit and a pending restart.
 */
#include "commands/update.h"

#include <chrono>

#include "commands/shell.h"
#include "core/utf8.h"
#include "host/app_paths.h"
#include "updater/check_record.h"
#include "updater/service.h"

namespace quorlix::commands {

namespace {
// Unicode's White_Space characters.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The notes unchanged when they hold anything but white space, else null.
Json notes_json(const std::optional<std::string>& notes) {
  if (!notes) return nullptr;
  // Walks the notes one code point at a time; a sequence that is not valid UTF-8 counts as
  // content, so "\n \t" gives null while " x", or a stray invalid byte, keeps the whole text.
  for (std::size_t at = 0; at < notes->size();) {
    auto step = utf8_step(*notes, at);
    if (!step.ok || !is_white_space(step.cp)) return *notes;
    at += step.len;
  }
  return nullptr;
}

Json update_info_json(const updater::PendingUpdate& update) {
  Json info = Json::object();
  info["version"] = update.version;
  info["currentVersion"] = update.current_version;
  info["notes"] = notes_json(update.notes);
  info["pubDate"] = update.pub_date ? Json(*update.pub_date) : Json(nullptr);
  return info;
}

updater::BackendFactory backend_factory(std::shared_ptr<updater::Config> config) {
  // The shared config is moved into the lambda, so it lives as long as the factory; each call
  // builds a new updater from it.
  return [config = std::move(config)] { return updater::make_updater(*config); };
}

// The close requests wait for the main thread at most this long; they are sent even later.
constexpr std::chrono::seconds kCloseRequestDeadline{10};
}  // namespace

Result<Json> cmd_update_check(Invocation& inv) {
  QX_TRY(manager, inv.state<updater::UpdateManager>("manager"));
  QX_TRY(manual, inv.args.flag("manual"));
  QX_TRY(config, inv.state<updater::Config>("updater"));
  // unix_now_secs is passed uncalled, so the updater reads the time itself when it needs it.
  QX_TRY(outcome, updater::check_for_update(*manager, backend_factory(config), host::app_data_dir(), manual, updater::unix_now_secs));
  switch (outcome.status) {
    case updater::CheckOutcome::Status::Skipped: return Json{{"status", "skipped"}};
    case updater::CheckOutcome::Status::UpToDate: return Json{{"status", "upToDate"}, {"currentVersion", config->current_version}};
    case updater::CheckOutcome::Status::Available: break;
  }
  // Only Available reaches here; its pending update is wrapped with the empty-notes rule above.
  return Json{{"status", "available"}, {"update", update_info_json(*outcome.update)}};
}

Result<Json> cmd_update_download(Invocation& inv) {
  QX_TRY(manager, inv.state<updater::UpdateManager>("manager"));
  QX_TRY(on_event, inv.args.text("onEvent"));
  QX_TRY(channel_id, host::parse_channel(on_event));
  QX_TRY(config, inv.state<updater::Config>("updater"));
  host::Channel channel(inv.host, inv.call.window, channel_id);
  updater::DownloadReport report;
  report.progress = [&](std::uint64_t downloaded, std::optional<std::uint64_t> total) {
    channel.send(Json{{"event", "progress"}, {"downloaded", downloaded}, {"total", total ? Json(*total) : Json(nullptr)}});
  };
  report.finished = [&] { channel.send(Json{{"event", "finished"}}); };
  auto downloaded = updater::download_update(*manager, backend_factory(config), report);
  // Ended before the result is checked, so the page's channel closes on a failed download too.
  channel.end();
  if (!downloaded) return std::unexpected(downloaded.error());
  return Json(nullptr);
}

Result<Json> cmd_update_install_and_restart(Invocation& inv) {
  QX_TRY(manager, inv.state<updater::UpdateManager>("manager"));
  QX_TRY(config, inv.state<updater::Config>("updater"));
  QX_TRY(shell, inv.state<ShellPort>("state"));
  if (auto installed = updater::install_update(*manager, backend_factory(config)); !installed) return std::unexpected(installed.error());
  // restart_pending is set: every window that closes from here on finds it.
  host::Host* host = &inv.host;
  (void)host->run_on_main<bool>(
      [host, shell] {
        shell->quit_all(*host);
        return true;
      },
      kCloseRequestDeadline);
  return Json(nullptr);
}

Result<Json> cmd_quit_cancelled(Invocation& inv) {
  QX_TRY(manager, inv.state<updater::UpdateManager>("manager"));
  QX_TRY(shell, inv.state<ShellPort>("state"));
  shell->cancel_quit(inv.host);
  // The event goes to every window only when cancel_restart gives a value, which it carries as
  // "installed".
  if (auto installed = updater::cancel_restart(*manager)) inv.host.emit_all("update-restart-cancelled", Json{{"installed", *installed}});
  return Json(nullptr);
}

void register_update(CommandTable& table) {
  table.add("update_check", RunKind::Task, cmd_update_check);
  table.add("update_download", RunKind::Task, cmd_update_download);
  table.add("update_install_and_restart", RunKind::Task, cmd_update_install_and_restart);
  table.add("quit_cancelled", RunKind::Main, cmd_quit_cancelled);
}

}  // namespace quorlix::commands
