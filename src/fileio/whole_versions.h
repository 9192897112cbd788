// The versions of files the page was given whole (read_whole_document), remembered by path and
// stamp text. The page keeps no more of such a text than its stamp, and a log another program
// appends to gets a new stamp with every line: without the old version's samples, a search of
// the text the page holds could not tell that append from a rewrite, and would send the user to
// Reload before every Find. Registered once at start-up as the program's state; any thread.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "fileio/mapped_file.h"

namespace quorlix::fileio {

// Enough for every whole tab of a long session and the Reloads of a followed log; the oldest go
// first, and a version no longer here only counts as changed, as before.
inline constexpr std::size_t kWholeVersionsRemembered = 256;
// A followed log gets a version with every append the page takes in: of one file's versions only
// the newest few are kept, so that its appends do not push every other file's out.
inline constexpr std::size_t kVersionsPerFile = 16;

class WholeVersions {
 public:
  void remember(const std::string& path, const std::string& stamp, const SampledVersion& version);
  [[nodiscard]] std::optional<SampledVersion> find(const std::string& path, const std::string& stamp) const;

 private:
  struct Entry {
    std::string path;
    std::string stamp;
    SampledVersion version;
  };
  mutable std::mutex mutex_;
  std::deque<Entry> entries_;  // oldest first
};

}  // namespace quorlix::fileio
