/*
 * Carries out the service's steps on the shared manager. A check may fill pending_update, a
 * download fills download_slot from a copy of it, and an install marks the slot installed and sets
 * restart_pending. Each step reads what the one before stored. The two locks are taken in separate
 * scopes and never nested. The network download runs with neither lock held; the
 * download_in_progress flag keeps it to one at a time.
 */
#include "updater/service.h"

#include <cstdio>

#include "updater/check_record.h"

namespace quorlix::updater {

Result<CheckOutcome> check_for_update(UpdateManager& manager, const BackendFactory& make_backend, const std::string& data_folder,
                                      bool manual, const std::function<std::uint64_t()>& now) {
  // Only an automatic check consults the record. now() is called again below for the time that is
  // written.
  if (!manual && check_is_throttled(read_check_record(data_folder), now())) return CheckOutcome{CheckOutcome::Status::Skipped, {}};
  QX_TRY(backend, make_backend());
  QX_TRY(found, backend->check());

  // The time is recorded after any successful check, including one that finds nothing.
  if (auto recorded = write_check_record(data_folder, now()); !recorded)
    std::fprintf(stderr, "updater: couldn't record the check time: %s\n", recorded.error().c_str());

  if (!found) return CheckOutcome{CheckOutcome::Status::UpToDate, {}};
  {
    QX_TRY(slot, manager.download_slot.lock());
    // A different version's bytes are dropped so that an install cannot apply a package from an
    // earlier offer. The same version keeps its bytes and its installed mark.
    if (!slot->update || slot->update->version != found->version) *slot = DownloadSlot{};
  }
  {
    QX_TRY(pending, manager.pending_update.lock());
    *pending = *found;
  }
  return CheckOutcome{CheckOutcome::Status::Available, std::move(found)};
}

Result<void> download_update(UpdateManager& manager, const BackendFactory& make_backend, const DownloadReport& report) {
  PendingUpdate update;
  {
    QX_TRY(pending, manager.pending_update.lock());
    if (!*pending) return std::unexpected(std::string("No update to download. Check for updates first."));
    // The pending update is copied so that the download uses it unchanged even if a check replaces
    // it meanwhile.
    update = **pending;
  }
  {
    QX_TRY(slot, manager.download_slot.lock());
    if (slot->bytes && slot->update && slot->update->version == update.version) {
      if (report.finished) report.finished();
      return {};
    }
  }
  // The exchange returns the previous value; true means another download already holds the flag.
  if (manager.download_in_progress.exchange(true)) return std::unexpected(std::string("The update is already downloading."));

  std::uint64_t downloaded = 0;
  // Run as a lambda so that every outcome, including a failed factory, reaches the flag reset
  // below.
  auto package = [&]() -> Result<Package> {
    auto backend = make_backend();
    if (!backend) return std::unexpected(backend.error());
    return (*backend)->download(update, [&](std::uint64_t piece, std::optional<std::uint64_t> total) {
      downloaded += piece;
      if (report.progress) report.progress(downloaded, total);
    });
  }();
  // The flag is cleared before the result is looked at, so a failed download can be retried.
  manager.download_in_progress.exchange(false);
  if (!package) return std::unexpected(package.error());

  {
    QX_TRY(slot, manager.download_slot.lock());
    *slot = DownloadSlot{std::move(update), std::move(*package), false};
  }
  if (report.finished) report.finished();
  return {};
}

Result<void> install_update(UpdateManager& manager, const BackendFactory& make_backend) {
  {
    QX_TRY(slot, manager.download_slot.lock());
    if (!slot->update || !slot->bytes) return std::unexpected(std::string("The update hasn't been downloaded yet."));
    // An installed slot is not installed again, but restart_pending is still set. The lock stays
    // held through the install, so no download can replace the slot during it.
    if (!slot->installed) {
      QX_TRY(backend, make_backend());
      if (auto installed = backend->install(*slot->update, *slot->bytes); !installed) return std::unexpected(installed.error());
      slot->installed = true;
    }
  }
  manager.restart_pending.exchange(true);
  return {};
}

std::optional<bool> cancel_restart(UpdateManager& manager) {
  if (!manager.restart_pending.exchange(false)) return std::nullopt;
  // A poisoned slot still tells whether its package went in.
  return manager.download_slot.lock_anyway()->installed;
}

}  // namespace quorlix::updater
