// The update service's steps over the shared UpdateManager: the throttled or manual check with
// its record, the download into the slot, and the installation that marks a restart pending.
// The command layer turns their outcomes into replies and messages for the page.
//
// Each runs on a worker thread. No lock is held while the network is waited for; the download
// slot alone stays locked through an installation.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/result.h"
#include "updater/update_manager.h"
#include "updater/updater.h"

namespace quorlix::updater {

struct CheckOutcome {
  enum class Status { Skipped, UpToDate, Available };
  Status status = Status::Skipped;
  std::optional<PendingUpdate> update;  // Available only
};

// `manual` false: skipped, with nothing else done, when the record in `data_folder` is less
// than a day old (check_record.h). Otherwise builds the updater and checks; on success records
// the time (a failed recording only writes "updater: couldn't record the check time: {}" to
// standard error) and, for a found update, empties the slot unless it holds the same version,
// then makes it the pending update. A failure changes nothing and answers the updater's text.
[[nodiscard]] Result<CheckOutcome> check_for_update(UpdateManager& manager, const BackendFactory& make_backend,
                                                    const std::string& data_folder, bool manual, const std::function<std::uint64_t()>& now);

struct DownloadReport {
  std::function<void(std::uint64_t downloaded, std::optional<std::uint64_t> total)> progress;
  std::function<void()> finished;
};

// Downloads the pending update's package into the slot: "No update to download. Check for
// updates first." without one; finished at once (and nothing else) when the slot already holds
// that version's bytes; "The update is already downloading." while another download runs.
// Progress after each piece, the running sum of this download; finished once the verified
// package is in the slot. A failure leaves the slot as it was.
[[nodiscard]] Result<void> download_update(UpdateManager& manager, const BackendFactory& make_backend, const DownloadReport& report);

// Installs the slot's package unless it was installed already ("The update hasn't been
// downloaded yet." without one), then sets restart_pending. A failed installation answers
// the updater's text and changes nothing.
[[nodiscard]] Result<void> install_update(UpdateManager& manager, const BackendFactory& make_backend);

// Clears restart_pending; when it was set, answers whether the slot's package is installed.
[[nodiscard]] std::optional<bool> cancel_restart(UpdateManager& manager);

}  // namespace quorlix::updater
