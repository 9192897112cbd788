#include "shell/session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>

#include "core/atomic_file.h"
#include "core/descriptor.h"
#include "fileio/mapped_file.h"
#include "host/app_paths.h"
#include "shell/detail/session_json.h"

namespace quorlix::shell {

// ---------------------------------------------------------------- window_states

Result<void> store_window_state(WindowsState& state, const std::string& label, WindowState window) {
  auto states = state.window_states.lock();
  if (!states) return std::unexpected(states.error());
  (**states)[label] = std::move(window);
  return {};
}

void prune_window_states(std::unordered_map<std::string, WindowState>& states, const std::vector<std::string>& live) {
  std::erase_if(states, [&](const auto& entry) { return std::find(live.begin(), live.end(), entry.first) == live.end(); });
}

void forget_window_state(WindowsState& state, std::string_view label) {
  if (state.quitting.load()) return;
  auto states = state.window_states.lock();
  if (!states) return;
  if (auto it = (*states)->find(std::string(label)); it != (*states)->end()) (*states)->erase(it);
}

std::unordered_map<std::string, std::vector<std::string>> tab_path_snapshot(WindowsState& state) {
  std::unordered_map<std::string, std::vector<std::string>> snapshot;
  auto states = state.window_states.lock_anyway();
  for (const auto& [label, window] : *states) {
    auto& paths = snapshot[label];
    for (const auto& tab : window.tabs)
      if (tab.path) paths.push_back(*tab.path);
  }
  return snapshot;
}

// ---------------------------------------------------------------- session.json

std::string session_file_path() { return host::app_data_dir() + "/session.json"; }

bool session_label_before(std::string_view a, std::string_view b) {
  if (a == "main" || b == "main") return a == "main" && b != "main";
  return a < b;  // byte order; a prefix sorts first
}

namespace {
// Creates `dir` and its missing ancestors, owner-only: the session lists the user's paths.
Result<void> create_private_dirs(const std::string& dir) {
  for (std::size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/') continue;
    std::string prefix = dir.substr(0, pos);
    if (::mkdir(prefix.c_str(), 0700) == 0) continue;
    int err = errno;
    struct stat st {};
    if (err == EEXIST && ::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return std::unexpected(os_error_text(err == EEXIST ? ENOTDIR : err));
  }
  return {};
}

// A crash or a full disk part-way must not leave a truncated session that fails every later
// start: the text goes to a private sibling first and replaces the file only when complete. A
// sibling name a killed run left behind is stepped over, as a save's is.
Result<void> replace_file(const std::string& path, std::string_view text) {
  static std::atomic<std::uint64_t> counter{0};
  auto slash = path.rfind('/');
  auto file = AtomicFile::create_fresh(
      [&] {
        return path.substr(0, slash + 1) + "." + path.substr(slash + 1) + "." + std::to_string(::getpid()) + "-" +
               std::to_string(counter.fetch_add(1)) + ".tmp";
      },
      path);
  if (!file) return std::unexpected(os_error_text(file.error()));
  int err = file->write(text.data(), text.size());
  if (err == 0) err = file->sync();
  if (err == 0) err = std::move(*file).commit();
  if (err != 0) return std::unexpected(os_error_text(err));
  return {};
}

// The session is read on the main thread at every start: opened without blocking, so that a
// FIFO without a writer cannot hold it in open(), and read only when it is a regular file, as
// the engine reads documents.
Result<std::string> read_whole_file(const std::string& path) {
  auto opened = open_regular_file(path);
  if (!opened) return std::unexpected(fileio::open_fault_text(path, opened.error()));
  auto bytes = read_up_to(opened->descriptor.get(), std::numeric_limits<std::uint64_t>::max());
  if (!bytes) return std::unexpected(os_error_text(bytes.error()));
  return std::string(bytes->begin(), bytes->end());
}

// A path holding a NUL names no file: the system would read it only up to the NUL.
bool is_regular_file(const std::string& path) {
  struct stat st {};
  return path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
}  // namespace

Result<void> save_session(host::Host& host, WindowsState& state) {
  auto live = host.webview_labels();
  auto states = state.window_states.lock();
  if (!states) return std::unexpected(states.error());
  if (!state.quitting.load()) prune_window_states(**states, live);

  std::vector<std::pair<std::string, const WindowState*>> ordered;
  for (const auto& [label, window] : **states) ordered.emplace_back(label, &window);
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return session_label_before(a.first, b.first); });
  detail::SessionState session;
  for (const auto& [label, window] : ordered) session.windows.push_back(*window);

  std::string path = session_file_path();
  std::string text = detail::write_session_text(session);
  // The page saves every half minute: a session that has not changed since it was written, and
  // is still there, is not written and synced to disk again.
  struct stat st {};
  if (text == state.saved_session && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::uint64_t>(st.st_size) == text.size())
    return {};
  if (auto slash = path.rfind('/'); slash != std::string::npos && slash > 0)
    if (auto made = create_private_dirs(path.substr(0, slash)); !made) return made;
  // The lock stays held through the write, so a report that arrives meanwhile waits for it.
  auto written = replace_file(path, text);
  state.saved_session = written ? std::move(text) : std::string();
  return written;
}

Result<std::vector<commands::RestoredWindow>> load_session() {
  std::string path = session_file_path();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::vector<commands::RestoredWindow>{};
  auto text = read_whole_file(path);
  if (!text) return std::unexpected(text.error());
  auto session = detail::read_session_text(*text);
  if (!session) return std::unexpected(session.error());

  std::vector<commands::RestoredWindow> windows;
  for (auto& window : session->windows) {
    std::vector<bool> exists;
    for (const auto& tab : window.tabs) exists.push_back(!tab.path || is_regular_file(*tab.path));
    windows.push_back({std::move(window), std::move(exists)});
  }
  return windows;
}

commands::SessionPort session_port(std::shared_ptr<WindowsState> state) {
  return {load_session, [state](host::Host& host) { return save_session(host, *state); },
          [state](const std::string& label, WindowState window) { return store_window_state(*state, label, std::move(window)); }};
}

}  // namespace quorlix::shell
