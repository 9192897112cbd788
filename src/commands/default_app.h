// The default-application commands (default_app_status, make_default_app): the status rows the
// page shows and the port through which the commands reach the platform's default
// applications. Every port call may block, so the commands run it on the run time's blocking
// pool, never on the main thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_table.h"

namespace quorlix::commands {

// One offered file type and who opens it now.
struct DefaultAppRow {
  std::string id;
  std::string name;
  std::vector<std::string> extensions;
  bool primary = false;
  std::optional<std::string> current_app;  // none when the system knows no application
  std::optional<bool> is_default;          // none where the platform cannot set defaults
};

struct DefaultAppStatus {
  std::string platform;
  bool can_set = false;
  std::vector<DefaultAppRow> rows;
};

// {platform, canSet, rows: [{id, name, extensions, primary, currentApp, isDefault}]}.
[[nodiscard]] Json default_app_status_json(const DefaultAppStatus& status);

// The platform's default applications, registered as host state at start-up.
struct DefaultAppPort {
  std::function<Result<DefaultAppStatus>()> status;
  // Claims the types with these ids, then reads the status back.
  std::function<Result<DefaultAppStatus>(const std::vector<std::string>& ids)> make_default;
};

void register_default_app(CommandTable& table);

Result<Json> cmd_default_app_status(Invocation& inv);
Result<Json> cmd_make_default_app(Invocation& inv);

}  // namespace quorlix::commands
