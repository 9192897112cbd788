// The application menu bar: its model (built once at start-up, with the menu's own registries
// of item ids filled on the way), what a menu choice does, and the port through which the
// page's commands keep check marks, the Column Guide label and key equivalents in step with its
// own settings. Items are changed through the host's menu back end by id.
//
// Threads: everything here runs on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "commands/shell.h"
#include "core/poison_lock.h"
#include "host/host.h"

namespace quorlix::menu {

// A native menu item, addressed by its id through the host's menu interface.
struct MenuItemRef {
  std::string id;
  bool check = false;
};

struct ThemeItems {
  MenuItemRef light, dark, system;
};

// The ids the menu was built with, registered once at start-up. Each registry has a lock of its
// own; set_menu_accelerators takes the plain items' lock, then the check items'.
struct MenuState {
  PoisonLock<std::unordered_map<std::string, MenuItemRef>> menu_items;
  PoisonLock<std::unordered_map<std::string, MenuItemRef>> check_menu_items;
  PoisonLock<std::optional<ThemeItems>> theme_items;
};

// What a menu choice asks of the rest of the program.
struct MenuActions {
  std::function<void()> open_window;    // "new-window"
  std::function<void()> mark_quitting;  // "quit-app", before every window is asked to close
};

// ---- Accelerators
// Modifier names and one key joined by "+", case-insensitive, blanks around parts ignored:
// "CmdOrCtrl+Shift+KeyF", "Ctrl+=", "Alt+F4". CmdOrCtrl (and its spellings) is Control here;
// Cmd, Command and Super are the Super key. The key is a KeyboardEvent code ("KeyF",
// "Digit1", "Equal", "ArrowUp", "F5") or its usual short form ("F", "1", "=", "Up").
// Fails on an empty part, a second key, a missing key or an unknown name.
[[nodiscard]] Result<host::Accelerator> parse_accelerator(std::string_view text);
// The canonical text of an accelerator ("Control+Shift+KeyF"), for tests and logs.
[[nodiscard]] std::string accelerator_text(const host::Accelerator& accelerator);

// ---- Building
// The menu builder's body: every submenu, with the registries of `state` filled. `name` and
// `version` go to the About item and the application menu's title.
[[nodiscard]] Result<host::MenuBar> build_app_menu(MenuState& state, std::string_view name, std::string_view version);

// ---- Menu choices
// "help": nothing; "quit-app": marks quitting and asks every web-view window to close;
// "new-window": opens a window; "set-theme-*": moves the Theme check mark, then like any
// other id: "menu-action" with the id to the focused window, else to `main`. Failures are
// ignored.
void handle_menu_event(host::Host& host, MenuState& state, std::string_view id, const MenuActions& actions);
[[nodiscard]] Json menu_action_payload(std::string_view id);

// ---- Keeping the menu in step with the page
// Checks exactly the item named by `name` ("light", "dark" or "system"); failures ignored.
void sync_theme_checks(host::MenuBackend& menu, const ThemeItems& items, std::string_view name);
[[nodiscard]] Result<void> sync_theme_menu(host::Host& host, MenuState& state, std::string_view theme);
[[nodiscard]] Result<void> sync_view_menu(host::Host& host, MenuState& state, bool word_wrap, bool ruler, std::uint32_t ruler_column);
// Sets (or, for null and for texts that do not parse, removes) the accelerator of each id
// that names a menu item; answers the ids whose text did not parse. Unknown ids are skipped.
[[nodiscard]] Result<std::vector<std::string>> set_menu_accelerators(host::Host& host, MenuState& state,
                                                                     const std::vector<commands::AcceleratorChoice>& accelerators);

// The menu as the page's menu commands reach it.
[[nodiscard]] commands::MenuPort menu_port(std::shared_ptr<MenuState> state);

}  // namespace quorlix::menu
