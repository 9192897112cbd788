// The native menu bar as the host sees it: a model of submenus, items, check items and
// predefined items, built once by the program's menu builder and installed in a back end
// (GTK menus in every editor window, or a recording for tests). Items the program changes
// later (check marks, labels, accelerators) are addressed by their id.
//
// Threads: every method here runs on the main thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quorlix::host {

// A key equivalent: modifiers and one key named by its KeyboardEvent code ("KeyQ", "Digit1",
// "F5", "Comma", "ArrowUp"...). On Linux the platform's command key is Control.
struct Accelerator {
  bool control = false;
  bool alt = false;
  bool shift = false;
  bool super = false;
  std::string key;

  friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

// Items whose label and behaviour the platform supplies.
enum class PredefinedItem {
  Separator,
  About,
  Services,
  Hide,
  HideOthers,
  ShowAll,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  Minimize,
  Zoom,
  Fullscreen,
};

enum class SubmenuRole { None, Windows, Help };

struct AboutMetadata {
  std::string name;
  std::string version;
};

struct MenuEntry {
  enum class Kind { Item, Check, Predefined, Submenu };
  Kind kind = Kind::Item;
  std::string id;     // Item, Check
  std::string label;  // Item, Check; the title of a Submenu
  std::optional<Accelerator> accelerator;
  bool checked = false;
  bool enabled = true;
  PredefinedItem predefined = PredefinedItem::Separator;
  std::optional<AboutMetadata> about;  // Predefined About only
  SubmenuRole role = SubmenuRole::None;
  std::vector<MenuEntry> children;  // Submenu

  static MenuEntry item(std::string id, std::string label, std::optional<Accelerator> accelerator = std::nullopt);
  static MenuEntry check(std::string id, std::string label, bool checked);
  static MenuEntry predefined_item(PredefinedItem which, std::optional<AboutMetadata> about = std::nullopt);
  static MenuEntry submenu(std::string title, std::vector<MenuEntry> children, SubmenuRole role = SubmenuRole::None);
};

struct MenuBar {
  std::vector<MenuEntry> submenus;
};

// Finds the item or check item with `id` anywhere in the tree; nullptr when there is none.
[[nodiscard]] const MenuEntry* find_menu_entry(const std::vector<MenuEntry>& entries, std::string_view id);
[[nodiscard]] MenuEntry* find_menu_entry(std::vector<MenuEntry>& entries, std::string_view id);

// Where a menu bar lives. A failing change answers the platform's error text.
class MenuBackend {
 public:
  virtual ~MenuBackend() = default;
  // Shows `bar`; called once, when the host builds the menu.
  virtual Result<void> install(const MenuBar& bar) = 0;
  virtual Result<void> set_checked(std::string_view id, bool checked) = 0;
  virtual Result<void> set_text(std::string_view id, std::string_view text) = 0;
  virtual Result<void> set_accelerator(std::string_view id, const std::optional<Accelerator>& accelerator) = 0;
};

// Keeps the model and applies every change to it: the menu of the headless host, and the
// source of truth the GTK menus are drawn from.
class RecordingMenu : public MenuBackend {
 public:
  Result<void> install(const MenuBar& bar) override;
  Result<void> set_checked(std::string_view id, bool checked) override;
  Result<void> set_text(std::string_view id, std::string_view text) override;
  Result<void> set_accelerator(std::string_view id, const std::optional<Accelerator>& accelerator) override;

  [[nodiscard]] const std::optional<MenuBar>& bar() const { return bar_; }
  [[nodiscard]] const MenuEntry* find(std::string_view id) const;

 private:
  Result<MenuEntry*> entry(std::string_view id);
  std::optional<MenuBar> bar_;
};

}  // namespace quorlix::host
