// File: state.h
// The shared state registered once at start-up: AppState and OpenFilesInbox, with the records
// they hold. Each map has a lock of its own; locks are taken one at a time unless a command's
// documentation says otherwise. Lock order: documents, then a document's checkpoint lock,
// then its index lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/poison_lock.h"
#include "fileio/file_stamp.h"

namespace quorlix::fileio {
struct SharedIndex;  // one open document; defined by the document engine
}

namespace quorlix {

// A file handed to the program from outside, tagged by kind.
struct OpenItem {
  enum class Kind { File, NewFile, Folder, Missing };
  Kind kind = Kind::File;
  std::string path;
  // NewFile only:
  std::string mode;
  std::string language;
  fileio::DocumentBaseline baseline{"absent", false};
};

struct TabState {
  std::optional<std::string> path;
  std::uint64_t cursor_line = 0;
  std::uint64_t cursor_column = 0;
  double scroll_top = 0;
  std::string mode;
};

struct WindowState {
  std::vector<TabState> tabs;
  std::uint64_t active_tab_index = 0;
};

// A native menu item, addressed by its id through the host's menu interface.
struct MenuItemRef {
  std::string id;
  bool check = false;
};

struct ThemeItems {
  MenuItemRef light, dark, system;
};

struct AppState {
  // File path -> open document. "session state lock poisoned" when a holder failed inside.
  PoisonLock<std::unordered_map<std::string, std::shared_ptr<fileio::SharedIndex>>> documents;
  PoisonLock<std::unordered_map<std::string, WindowState>> window_states;
  PoisonLock<std::unordered_map<std::string, MenuItemRef>> menu_items;
  PoisonLock<std::unordered_map<std::string, MenuItemRef>> check_menu_items;
  std::atomic<std::uint64_t> window_counter{1};
  PoisonLock<std::optional<ThemeItems>> theme_items;
  std::atomic<std::uint64_t> open_window_count{1};  // the configured window `main`
  std::atomic<bool> quitting{false};
};

struct InboxLists {
  std::vector<OpenItem> pending;   // oldest first
  std::set<std::string> listeners; // byte order, no duplicates
};

struct OpenFilesInbox {
  PoisonLock<InboxLists> lists;  // pending and listeners share one lock
  std::atomic<bool> ready{false};
};

}  // namespace quorlix
