// The application updater: asks the update service for a newer release, downloads and
// verifies its package, and installs it into the installed tree. Built afresh from the
// configuration for each use; holds no state of its own between calls.
//
// UpdateBackend is what the service (service.h) needs of an updater, so that the service's
// bookkeeping can be tested without a network.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/result.h"
#include "updater/config.h"
#include "updater/package.h"
#include "updater/update_manager.h"

namespace quorlix::updater {

// After each piece of a download: its length, and the package size when the answer gave one.
using PieceReport = std::function<void(std::uint64_t piece, std::optional<std::uint64_t> total)>;

class UpdateBackend {
 public:
  virtual ~UpdateBackend() = default;
  // A release newer than the running version, or none (the service answered 204, or its
  // release is not newer).
  [[nodiscard]] virtual Result<std::optional<PendingUpdate>> check() = 0;
  // The package of `update`, verified against its signature with the configured key.
  [[nodiscard]] virtual Result<Package> download(const PendingUpdate& update, const PieceReport& report) = 0;
  // Installs a verified package into the installed tree.
  [[nodiscard]] virtual Result<void> install(const PendingUpdate& update, const Package& package) = 0;
};

using BackendFactory = std::function<Result<std::unique_ptr<UpdateBackend>>()>;

// Fails when the configuration cannot give an updater: "Updater does not have any endpoints
// set.", or "The update endpoint must be an https URL: {url}".
//
// What the updater's calls do and how they fail:
// - check: asks each endpoint in turn for "application/json", 30 seconds per request; the first
//   that answers 204 or a usable release document decides. When none does, it fails with
//   "Could not fetch a valid release JSON from the remote: {what went wrong at the last}".
// - download: one GET for "application/octet-stream", with no overall time limit but ended when
//   it stalls; the package may not pass config.max_package_bytes. A status outside 2xx fails
//   with "`Download request failed with status: 404 Not Found`"; a signature that does not
//   verify with the texts of detail/minisign.h.
// - install: into config.install_root, in this process when it may write there, else through
//   pkexec and the tree's install helper (detail/privileged.h).
[[nodiscard]] Result<std::unique_ptr<UpdateBackend>> make_updater(const Config& config);

}  // namespace quorlix::updater
