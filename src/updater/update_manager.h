// The update service's registered state: the pending update, the download slot and two flags.
// Registered once at start-up and never replaced.
//
// Locks: `pending_update` and `download_slot` are never held together (each is taken for a
// short copy, comparison or store; the slot also for a whole installation). The flags change
// only by atomic exchange.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "core/poison_lock.h"
#include "updater/package.h"

namespace quorlix::updater {

// A release the update service offers: what the check read, and what the download needs.
struct PendingUpdate {
  std::string version;                  // the release's, as the document wrote it
  std::string current_version;          // the running program's
  std::optional<std::string> notes;     // unchanged
  std::optional<std::string> pub_date;  // RFC 3339
  std::string url;                      // the package, https
  std::string signature;                // Base64 of the package's .minisig file
};

struct DownloadSlot {
  std::optional<PendingUpdate> update;  // the update the bytes belong to
  std::optional<Package> bytes;         // the package, verified against its signature
  bool installed = false;               // the bytes have been installed into the tree
};

struct UpdateManager {
  // The update the last check that found one offered; replaced by each such check.
  PoisonLock<std::optional<PendingUpdate>> pending_update;
  PoisonLock<DownloadSlot> download_slot;
  std::atomic<bool> download_in_progress{false};
  // Set once an installed update waits for the last window to close; read without a lock.
  std::atomic<bool> restart_pending{false};
};

}  // namespace quorlix::updater
