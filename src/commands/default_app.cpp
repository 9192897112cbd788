/*
 * Serves the default-application commands: each reads its arguments and the "backend" port on its
 * worker, then hands the port call to the blocking pool and waits there for its answer, which
 * status_reply turns into the page's JSON or passes on as a failure.
 */
#include "commands/default_app.h"

#include <exception>

namespace quorlix::commands {

namespace {
// Runs `job` on the blocking pool and waits for it; a job that throws answers its message.
Result<Json> on_blocking_pool(Invocation& inv, std::function<Result<Json>()> job) {
  auto future = inv.host.runtime().spawn_blocking([job = std::move(job)]() -> Result<Json> {
    try {
      return job();
    } catch (const std::exception& e) {
      return std::unexpected(std::string("the blocking job failed: ") + e.what());
    }
  });
  // get holds this worker until the job ends, which is why both commands are registered as
  // TaskWithBlockingJob and never as Main.
  return future.get();
}

Result<Json> status_reply(Result<DefaultAppStatus> status) {
  if (!status) return std::unexpected(status.error());
  return default_app_status_json(*status);
}
}  // namespace

Json default_app_status_json(const DefaultAppStatus& status) {
  Json rows = Json::array();
  for (const auto& row : status.rows) {
    // An absent current app or default flag is written as JSON null, so every row keeps all six
    // keys.
    rows.push_back(Json{{"id", row.id},
                        {"name", row.name},
                        {"extensions", row.extensions},
                        {"primary", row.primary},
                        {"currentApp", row.current_app ? Json(*row.current_app) : Json(nullptr)},
                        {"isDefault", row.is_default ? Json(*row.is_default) : Json(nullptr)}});
  }
  return Json{{"platform", status.platform}, {"canSet", status.can_set}, {"rows", std::move(rows)}};
}

Result<Json> cmd_default_app_status(Invocation& inv) {
  // The port is looked up before any job starts, so a host without it answers with that failure
  // and nothing reaches the pool.
  QX_TRY(port, inv.state<DefaultAppPort>("backend"));
  return on_blocking_pool(inv, [port] { return status_reply(port->status()); });
}

Result<Json> cmd_make_default_app(Invocation& inv) {
  QX_TRY(ids, inv.args.text_list("ids"));
  QX_TRY(port, inv.state<DefaultAppPort>("backend"));
  return on_blocking_pool(inv, [port, ids = std::move(ids)] { return status_reply(port->make_default(ids)); });
}

void register_default_app(CommandTable& table) {
  table.add("default_app_status", RunKind::TaskWithBlockingJob, cmd_default_app_status);
  table.add("make_default_app", RunKind::TaskWithBlockingJob, cmd_make_default_app);
}

}  // namespace quorlix::commands
