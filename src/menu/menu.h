// File: menu.h
// The application menu bar: its model (built once at start-up, with the registries of
// AppState filled on the way), what a menu choice does, and the three commands through which
// the page keeps check marks, the Column Guide label and key equivalents in step with its
// own settings. Items are changed through the host's menu back end by id.
//
// Threads: everything here runs on the main thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/host.h"
#include "shell/state.h"

namespace quorlix::menu {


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
// The menu builder's body: the six submenus, with `menu_items`, `check_menu_items` and
// `theme_items` of `state` filled. `name` and `version` go to the About item and the
// application menu's title.
[[nodiscard]] Result<host::MenuBar> build_app_menu(AppState& state, std::string_view name, std::string_view version);

// ---- Menu choices
// "help": nothing; "quit-app": marks quitting and asks every web-view window to close;
// "new-window": `open_window()`; "set-theme-*": moves the Theme check mark, then like any
// other id: "menu-action" with the id to the focused window, else to `main`. Failures are
// ignored.
void handle_menu_event(host::Host& host, AppState& state, std::string_view id, const std::function<void()>& open_window);
[[nodiscard]] Json menu_action_payload(std::string_view id);

// ---- Keeping the menu in step with the page
// Checks exactly the item named by `name` ("light", "dark" or "system"); failures ignored.
void sync_theme_checks(host::MenuBackend& menu, const ThemeItems& items, std::string_view name);
[[nodiscard]] Result<void> sync_theme_menu(host::Host& host, AppState& state, std::string_view theme);
[[nodiscard]] Result<void> sync_view_menu(host::Host& host, AppState& state, bool word_wrap, bool ruler, std::uint32_t ruler_column);
// Sets (or, for null and for texts that do not parse, removes) the accelerator of each id
// that names a menu item; answers the ids whose text did not parse. Unknown ids are skipped.
[[nodiscard]] Result<std::vector<std::string>> set_menu_accelerators(
    host::Host& host, AppState& state, const std::vector<std::pair<std::string, std::optional<std::string>>>& accelerators);

}  // namespace quorlix::menu
