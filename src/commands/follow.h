// Following open files as other programs write to them, with no key pressed.
//
// The windows' holds on a path keep it watched (fileio::FileWatch): a registered document's hold
// comes with open_file (or the first read of its lines) and goes with release_document; a text
// the page holds whole is held with watch_file and let go with unwatch_file. When the file
// changes, the document registered under the path takes in its growth (take_growth, whose index events bring the new lines and count), and
// every window hears
//   "file-changed" {path}            the file changed: a text held whole reads what was appended
//   "file-changed" {path, error}     the file is no longer an append of the registered version
//                                     (rotated, truncated, rewritten): the tabs' notice
// A path that cannot be watched is followed as before, by the reads that find it grown.
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "commands/command_table.h"
#include "fileio/document_registry.h"
#include "fileio/file_watch.h"

namespace quorlix::commands {

class FileFollow {
 public:
  enum class Hold { Document, WholeText };

  FileFollow(host::Host& host, std::shared_ptr<fileio::Documents> documents);

  // `window` holds `path` as a document or as a whole text; once per window and kind. Any thread.
  void hold(const std::string& path, const std::string& window, Hold kind);
  void let_go(const std::string& path, const std::string& window, Hold kind);
  // Whether a change of `path` is learnt from the system rather than from reads. Any thread.
  [[nodiscard]] bool watching(const std::string& path) const;
  // The system watches held, for tests of their release.
  [[nodiscard]] std::size_t system_watches() const { return watch_.system_watches(); }

 private:
  void changed(const std::vector<std::string>& paths);

  host::Host& host_;
  std::shared_ptr<fileio::Documents> documents_;
  mutable std::mutex mutex_;  // guards holds_; taken before the watch's own lock, never inside the documents lock
  std::unordered_map<std::string, std::set<std::pair<std::string, Hold>>> holds_;
  fileio::FileWatch watch_;  // last: its thread stops before the rest goes
};

// watch_file {path}, unwatch_file {path}, read_appended {path, baseline, encoding}.
void register_follow(CommandTable& table);

}  // namespace quorlix::commands
