// The update service's registered state: the pending update, the download slot and two flags.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/poison_lock.h"

namespace quorlix::updater {

struct PendingUpdate {
  std::string version;
  std::string current_version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;
};

struct DownloadSlot {
  std::optional<PendingUpdate> update;
  std::vector<std::uint8_t> bytes;  // verified archive
  bool installed = false;
};

struct UpdateManager {
  PoisonLock<std::optional<PendingUpdate>> pending;
  PoisonLock<DownloadSlot> download;
  std::atomic<bool> download_in_progress{false};
  // Set once an installed update waits for the last window to close; read without a lock.
  std::atomic<bool> restart_pending{false};
};

}  // namespace quorlix::updater
