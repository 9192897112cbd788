/*
 * Keeps a mutex-guarded deque of path, stamp and SampledVersion entries, oldest first. remember
 * evicts as needed and then appends at the newest end, and find searches from the newest end.
 */
#include "fileio/whole_versions.h"

#include <algorithm>

namespace quorlix::fileio {

void WholeVersions::remember(const std::string& path, const std::string& stamp, const SampledVersion& version) {
  std::lock_guard lock(mutex_);
  // Read again (a Reload), the version moves to the newest end rather than taking two places.
  std::erase_if(entries_, [&](const Entry& e) { return e.path == path && e.stamp == stamp; });
  const auto same_file = [&](const Entry& e) { return e.path == path; };
  // The per-file cap comes first: at 16 versions of this path, its oldest one goes, so a followed
  // log's 17th append drops its 1st. Only after that does the global cap of 256 drop the overall
  // oldest entry.
  if (static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), same_file)) >= kVersionsPerFile)
    entries_.erase(std::find_if(entries_.begin(), entries_.end(), same_file));
  if (entries_.size() == kWholeVersionsRemembered) entries_.pop_front();
  entries_.push_back(Entry{path, stamp, version});
}

std::optional<SampledVersion> WholeVersions::find(const std::string& path, const std::string& stamp) const {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(entries_.rbegin(), entries_.rend(), [&](const Entry& e) { return e.path == path && e.stamp == stamp; });
  if (it == entries_.rend()) return std::nullopt;
  return it->version;
}

}  // namespace quorlix::fileio
