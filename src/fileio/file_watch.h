// Learning that open files changed on disk from the system's notifications (inotify), rather than
// from reads the page happens to make: a log another program writes to is taken in as it grows,
// and a rotation (a rename over the name, a truncation, a delete and a new file) is told as soon
// as it happens, with no key pressed and no read loop.
//
// One notification instance and one thread for the whole program, however many files are
// watched: a file costs one watch for its writes and shares one with every watched file of its
// folder for names coming and going; no descriptor per file, so many open documents exhaust
// neither descriptors nor the system's limit of notification instances.
//
// A burst of writes is told once: after the first notification the thread waits `settle` before
// it reads what came, so that the system merges a writer's many appends into one. A writer that
// keeps writing is told at most once per `spacing`: each telling costs the page a round (its
// reads, its text, a frame drawn), whose cost then follows what is written, not how often; the
// first write after a quiet spell is still told a `settle` after it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/descriptor.h"
#include "core/result.h"

namespace quorlix::fileio {

inline constexpr std::chrono::milliseconds kWatchSettle{250};
inline constexpr std::chrono::milliseconds kWatchSpacing{1000};

class FileWatch {
 public:
  // Called on the watch's own thread with the watched paths that changed (written, truncated,
  // their attributes set, or their name taken, given or removed), each once per call. No lock is
  // held while it runs: it may watch and unwatch.
  using OnChange = std::function<void(const std::vector<std::string>& paths)>;

  explicit FileWatch(OnChange on_change, std::chrono::milliseconds settle = kWatchSettle,
                     std::chrono::milliseconds spacing = kWatchSpacing);
  ~FileWatch();  // stops the thread and lets every watch go
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // Counted per path: each successful watch needs one unwatch. A file that does not exist yet is
  // watched through its folder and from the moment it appears. Fails with the system's text when
  // the folder cannot be watched (none, or the system's limit of watches reached). Any thread.
  [[nodiscard]] Result<void> watch(const std::string& path);
  void unwatch(const std::string& path);
  // Whether `path` is watched now. Any thread.
  [[nodiscard]] bool watching(const std::string& path) const;
  // The system watches held (files and folders), for tests of their release. Any thread.
  [[nodiscard]] std::size_t system_watches() const;

 private:
  struct Entry {
    int count = 0;
    int file_wd = -1;  // the file the path names now, or -1 while it names none
    int dir_wd = -1;
    std::string name;  // the last part, as the folder's notifications name it
  };
  void run();
  void read_events(std::vector<std::string>& changed);
  // Watches the file `path` names now in place of the one before (the lock held).
  void rewatch_file(const std::string& path, Entry& entry);
  void drop_wd(int wd, const std::string& path);

  OnChange on_change_;
  std::chrono::milliseconds settle_;
  std::chrono::milliseconds spacing_;
  mutable std::mutex mutex_;  // guards everything below but the descriptors' values
  std::condition_variable stop_wake_;
  bool stopping_ = false;
  Descriptor inotify_;
  Descriptor wake_;  // an eventfd that ends the thread's wait
  std::thread thread_;
  std::unordered_map<std::string, Entry> paths_;
  std::unordered_map<int, std::vector<std::string>> paths_of_wd_;  // file and folder watches alike
};

}  // namespace quorlix::fileio
