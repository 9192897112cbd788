/*
 * Watches files through one inotify instance and an eventfd, both made on the first watch,
 * together with the thread that runs run(). Each watched path has an Entry holding its watch
 * count, its file watch and its folder watch. paths_of_wd_ maps each watch descriptor back to the
 * paths that share it, so a folder watch is removed only when its last path goes. run waits for
 * notifications, lets them settle, then read_events collects changed paths under the mutex, and
 * on_change_ is called with no lock held.
 */
#include "fileio/file_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace quorlix::fileio {

namespace {

// The file itself: its writes, a truncation, a touch, and its own move or deletion.
constexpr std::uint32_t kFileMask = IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF;
// Its folder: names coming and going, so that a new file under a watched name is watched in turn.
// No writes: a busy folder's other files cost nothing.
constexpr std::uint32_t kFolderMask = IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE | IN_ONLYDIR;

// "log.txt" gives ".", "log.txt"; "/var/log/a" gives "/var/log", "a".
std::pair<std::string, std::string> folder_and_name(const std::string& path) {
  const std::filesystem::path p(path);
  std::string folder = p.parent_path().string();
  return {folder.empty() ? std::string(".") : folder, p.filename().string()};
}

}  // namespace

FileWatch::FileWatch(OnChange on_change, std::chrono::milliseconds settle, std::chrono::milliseconds spacing)
    : on_change_(std::move(on_change)), settle_(settle), spacing_(spacing) {}

FileWatch::~FileWatch() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that run's wait predicate sees it.
    stopping_ = true;
  }
  stop_wake_.notify_all();
  if (wake_.valid()) {
    // Wakes a poll that is blocked with no notifications pending.
    const std::uint64_t one = 1;
    (void)!::write(wake_.get(), &one, sizeof one);
  }
  if (thread_.joinable()) thread_.join();
}

Result<void> FileWatch::watch(const std::string& path) {
  std::lock_guard lock(mutex_);
  // A repeat watch only counts, matching the unwatch calls it will need.
  if (auto it = paths_.find(path); it != paths_.end()) {
    ++it->second.count;
    return {};
  }
  // The thread is started only after both descriptors are stored, since run reads them.
  if (!inotify_.valid()) {
    Descriptor fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!fd.valid()) return std::unexpected(os_error_text(errno));
    Descriptor wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!wake.valid()) return std::unexpected(os_error_text(errno));
    inotify_ = std::move(fd);
    wake_ = std::move(wake);
    thread_ = std::thread([this] { run(); });
  }
  auto [folder, name] = folder_and_name(path);
  // Adding a watch on an already watched folder returns its existing descriptor, so paths in one
  // folder share one entry of paths_of_wd_.
  const int dir_wd = ::inotify_add_watch(inotify_.get(), folder.c_str(), kFolderMask);
  // A failed folder watch leaves paths_ untouched.
  if (dir_wd < 0) return std::unexpected(os_error_text(errno));
  Entry& entry = paths_[path];
  entry.count = 1;
  entry.dir_wd = dir_wd;
  entry.name = std::move(name);
  paths_of_wd_[dir_wd].push_back(path);
  // A missing file leaves file_wd at -1; the folder watch sees its creation.
  rewatch_file(path, entry);
  return {};
}

void FileWatch::unwatch(const std::string& path) {
  std::lock_guard lock(mutex_);
  auto it = paths_.find(path);
  // Only the last unwatch releases the watches.
  if (it == paths_.end() || --it->second.count > 0) return;
  if (it->second.file_wd >= 0) drop_wd(it->second.file_wd, path);
  if (it->second.dir_wd >= 0) drop_wd(it->second.dir_wd, path);
  paths_.erase(it);
}

bool FileWatch::watching(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return paths_.contains(path);
}

std::size_t FileWatch::system_watches() const {
  std::lock_guard lock(mutex_);
  return paths_of_wd_.size();
}

void FileWatch::rewatch_file(const std::string& path, Entry& entry) {
  // The same file gives the same watch back; another file under the name (a rotation's new log)
  // a new one, and none while the name leads nowhere.
  const int wd = ::inotify_add_watch(inotify_.get(), path.c_str(), kFileMask);
  // The same file keeps its watch, and its path is not listed twice.
  if (wd == entry.file_wd) return;
  if (entry.file_wd >= 0) drop_wd(entry.file_wd, path);
  entry.file_wd = wd < 0 ? -1 : wd;
  if (wd >= 0) paths_of_wd_[wd].push_back(path);
}

void FileWatch::drop_wd(int wd, const std::string& path) {
  auto it = paths_of_wd_.find(wd);
  if (it == paths_of_wd_.end()) return;
  auto& list = it->second;
  if (auto at = std::find(list.begin(), list.end(), path); at != list.end()) list.erase(at);
  // The watch is still shared (a folder of other watched paths), so it stays.
  if (!list.empty()) return;
  (void)::inotify_rm_watch(inotify_.get(), wd);
  paths_of_wd_.erase(it);
}

void FileWatch::run() {
  using Clock = std::chrono::steady_clock;
  // Placed one spacing back, so the first change is told after `settle` alone.
  auto last_told = Clock::now() - spacing_;
  for (;;) {
    std::array<pollfd, 2> fds{pollfd{inotify_.get(), POLLIN, 0}, pollfd{wake_.get(), POLLIN, 0}};
    // Any poll failure except EINTR ends the thread.
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
    {
      // Let the writer go on: its appends meanwhile merge into the notification already queued.
      const auto until = std::max(Clock::now() + settle_, last_told + spacing_);
      std::unique_lock lock(mutex_);
      if (stop_wake_.wait_until(lock, until, [this] { return stopping_; })) return;
    }
    std::vector<std::string> changed;
    read_events(changed);
    // Events for unwatched names or dropped watches tell nothing.
    if (changed.empty()) continue;
    last_told = Clock::now();
    // The lock was released at the end of the block above, so the callback may call watch and
    // unwatch.
    on_change_(changed);
  }
}

void FileWatch::read_events(std::vector<std::string>& changed) {
  // Aligned so that the cast of each record below is valid.
  alignas(inotify_event) std::array<char, 16 * 1024> buffer;
  std::lock_guard lock(mutex_);
  const auto mark = [&](const std::string& path) {
    if (std::find(changed.begin(), changed.end(), path) == changed.end()) changed.push_back(path);
  };
  for (;;) {
    const ssize_t n = ::read(inotify_.get(), buffer.data(), buffer.size());
    // The descriptor is non-blocking: a drained queue ends the read loop.
    if (n <= 0) return;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
      // Records vary in length: the fixed header plus the padded name.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) {
        // Some were lost: every file is looked at again.
        for (auto& [path, entry] : paths_) {
          mark(path);
          rewatch_file(path, entry);
        }
        continue;
      }
      auto it = paths_of_wd_.find(event->wd);
      if (it == paths_of_wd_.end()) continue;
      // Copied, because rewatch_file and drop_wd may change this map while the loop runs.
      const std::vector<std::string> paths = it->second;
      if (event->mask & IN_IGNORED) paths_of_wd_.erase(it);  // the system let this watch go itself
      const std::string_view name = event->len > 0 ? std::string_view(event->name) : std::string_view();
      for (const auto& path : paths) {
        auto found = paths_.find(path);
        if (found == paths_.end()) continue;
        Entry& entry = found->second;
        if (entry.file_wd == event->wd) {
          mark(path);
          // Cleared first, so that rewatch_file does not release a watch the system already let
          // go.
          if (event->mask & IN_IGNORED) entry.file_wd = -1;
          // After a move or a delete, the name may lead to another file or to none.
          if (event->mask & (IN_IGNORED | IN_MOVE_SELF | IN_DELETE_SELF)) rewatch_file(path, entry);
        } else if (entry.dir_wd == event->wd) {
          if (event->mask & IN_IGNORED) entry.dir_wd = -1;
          // Folder events about other names in the same folder are ignored.
          if (name == entry.name) {
            mark(path);
            rewatch_file(path, entry);
          }
        }
      }
    }
  }
}

}  // namespace quorlix::fileio
