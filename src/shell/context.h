// The compiled-in application configuration, built once at start-up on a thread of its own
// and read-only afterwards.
#pragma once

#include <string>
#include <vector>

#include "core/build_config.h"
#include "host/host.h"
#include "updater/config.h"

namespace quorlix::shell {

// The update endpoints and the Base64 of a minisign public-key file, as built.
using UpdaterSettings = updater::Settings;

struct Context {
  std::string product_name;
  std::string version;
  int version_major = 0, version_minor = 0, version_patch = 0;
  std::string identifier;
  std::string package_name;
  std::string description;
  std::vector<host::WindowSpec> windows;  // opened by the host when its loop is ready
  UpdaterSettings updater;
  host::PermissionTable permissions;
  std::size_t page_file_count = 0;
};

inline constexpr const char* kProductName = "Quorlix";
inline constexpr const char* kIdentifier = "com.quorlix.app";

// Straight-line construction from compiled-in values; fails only on a value that does not parse.
[[nodiscard]] Result<Context> generate_app_context();

// The spec of an editor window: the configured size and title, at `url`.
[[nodiscard]] host::WindowSpec editor_window_spec(std::string label, std::string url);

}  // namespace quorlix::shell
