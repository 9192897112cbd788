// The shell's shared state, registered once at start-up: the editor windows' states and
// counters, and the inbox of files handed to the program from outside. Each map has a lock of
// its own; locks are taken one at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "commands/session.h"
#include "commands/shell.h"
#include "core/poison_lock.h"

namespace quorlix::shell {

using commands::OpenItem;
using commands::TabState;
using commands::WindowState;

struct WindowsState {
  // Label -> the window's latest report.
  PoisonLock<std::unordered_map<std::string, WindowState>> window_states;
  std::atomic<std::uint64_t> window_counter{1};
  std::atomic<std::uint64_t> open_window_count{1};  // the configured window `main`
  std::atomic<bool> quitting{false};
  // The session text last written, read and written only under `window_states`' lock.
  std::string saved_session;
};

struct InboxLists {
  std::vector<OpenItem> pending;    // oldest first
  std::set<std::string> listeners;  // byte order, no duplicates
};

struct OpenFilesInbox {
  PoisonLock<InboxLists> lists;  // pending and listeners share one lock
  std::atomic<bool> ready{false};
};

}  // namespace quorlix::shell
