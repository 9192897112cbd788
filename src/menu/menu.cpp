/*
 * Builds the native menu bar model and fills the `MenuState` registries with the ids of the items
 * it creates. Those registries are the only way the later functions find an item: the theme, view
 * and accelerator sync functions look ids up in them and skip, or do nothing for, any id not
 * registered. `build_app_menu` must therefore run before any sync takes effect. Menu choices
 * arrive by id in `handle_menu_event`. `menu_port` hands the sync functions to the commands layer,
 * sharing the same state.
 */
#include "menu/menu.h"

namespace quorlix::menu {

using host::MenuEntry;
using host::PredefinedItem;

namespace {
// Stripped in `handle_menu_event` to get the theme name, so "set-theme-dark" yields "dark" for
// `sync_theme_checks`.
constexpr std::string_view kThemePrefix = "set-theme-";

MenuEntry separator() { return MenuEntry::predefined_item(PredefinedItem::Separator); }
MenuEntry predefined(PredefinedItem which) { return MenuEntry::predefined_item(which); }

// Registers a plain item under its id; a repeated id replaces the earlier registration.
MenuEntry add_menu_item(MenuState& state, std::string id, std::string label) {
  // If the lock fails, the item still goes into the menu but is never registered. Accelerator and
  // sync calls then skip its id.
  if (auto items = state.menu_items.lock()) (**items)[id] = MenuItemRef{id, false};
  return MenuEntry::item(std::move(id), std::move(label));
}

// Check items start unchecked; `sync_view_menu` later sets their real state from the page's
// settings.
MenuEntry add_check_menu_item(MenuState& state, std::string id, std::string label) {
  if (auto items = state.check_menu_items.lock()) (**items)[id] = MenuItemRef{id, true};
  return MenuEntry::check(std::move(id), std::move(label), false);
}
}  // namespace

Result<host::MenuBar> build_app_menu(MenuState& state, std::string_view name, std::string_view version) {
  // Parsed before anything is registered, so a failure here leaves the registries untouched.
  auto quit_accelerator = parse_accelerator("CmdOrCtrl+Q");
  if (!quit_accelerator) return std::unexpected(quit_accelerator.error());

  std::vector<MenuEntry> app_items;
  // The About item is the one place `name` and `version` reach besides the application menu's
  // title.
  app_items.push_back(MenuEntry::predefined_item(PredefinedItem::About, host::AboutMetadata{std::string(name), std::string(version)}));
  app_items.push_back(add_menu_item(state, "check-for-updates", "Check for Updates\u2026"));
  app_items.push_back(separator());
  app_items.push_back(add_menu_item(state, "settings", "Settings\u2026"));
  app_items.push_back(add_menu_item(state, "keyboard-shortcuts", "Keyboard Shortcuts\u2026"));
  app_items.push_back(separator());
  app_items.push_back(predefined(PredefinedItem::Services));
  app_items.push_back(separator());
  app_items.push_back(predefined(PredefinedItem::Hide));
  app_items.push_back(predefined(PredefinedItem::HideOthers));
  app_items.push_back(predefined(PredefinedItem::ShowAll));
  app_items.push_back(separator());
  // Not passed through `add_menu_item`, so "quit-app" is absent from the registries and
  // `set_menu_accelerators` cannot rebind its fixed key. The same holds for "help".
  app_items.push_back(MenuEntry::item("quit-app", "Quit Quorlix", *quit_accelerator));
  auto app_menu = MenuEntry::submenu(std::string(name), std::move(app_items));

  auto export_menu =
      MenuEntry::submenu("Export As", {add_menu_item(state, "export-pdf", "PDF\u2026"), add_menu_item(state, "export-html", "HTML\u2026"),
                                       add_menu_item(state, "export-png", "PNG Image\u2026")});
  std::vector<MenuEntry> file_items;
  file_items.push_back(add_menu_item(state, "new-tab", "New Tab"));
  file_items.push_back(add_menu_item(state, "new-window", "New Window"));
  file_items.push_back(add_menu_item(state, "open-file", "Open\u2026"));
  file_items.push_back(add_menu_item(state, "open-path", "Open Path\u2026"));
  file_items.push_back(separator());
  file_items.push_back(add_menu_item(state, "save", "Save"));
  file_items.push_back(add_menu_item(state, "save-as", "Save As\u2026"));
  file_items.push_back(std::move(export_menu));
  file_items.push_back(separator());
  file_items.push_back(add_menu_item(state, "close-tab", "Close Tab"));
  file_items.push_back(add_menu_item(state, "reopen-last-tab", "Reopen Closed Tab"));
  auto file_menu = MenuEntry::submenu("File", std::move(file_items));

  std::vector<MenuEntry> edit_items;
  edit_items.push_back(predefined(PredefinedItem::Undo));
  edit_items.push_back(predefined(PredefinedItem::Redo));
  edit_items.push_back(separator());
  edit_items.push_back(predefined(PredefinedItem::Cut));
  edit_items.push_back(predefined(PredefinedItem::Copy));
  edit_items.push_back(predefined(PredefinedItem::Paste));
  edit_items.push_back(predefined(PredefinedItem::SelectAll));
  edit_items.push_back(separator());
  edit_items.push_back(add_menu_item(state, "find", "Find\u2026"));
  edit_items.push_back(add_menu_item(state, "find-replace", "Find and Replace\u2026"));
  edit_items.push_back(add_menu_item(state, "find-next", "Find Next"));
  edit_items.push_back(add_menu_item(state, "find-previous", "Find Previous"));
  edit_items.push_back(separator());
  edit_items.push_back(add_menu_item(state, "goto-line", "Go to Line\u2026"));
  auto edit_menu = MenuEntry::submenu("Edit", std::move(edit_items));

  // Dark is the page's default theme until it says otherwise.
  auto light = MenuEntry::check("set-theme-light", "Light", false);
  auto dark = MenuEntry::check("set-theme-dark", "Dark", true);
  auto system = MenuEntry::check("set-theme-system", "System", false);
  // The theme ids are kept apart from `check_menu_items`, so accelerator choices never reach them.
  // Only `sync_theme_checks` moves their marks.
  if (auto theme = state.theme_items.lock()) **theme = ThemeItems{{light.id, true}, {dark.id, true}, {system.id, true}};
  auto theme_menu = MenuEntry::submenu("Theme", {std::move(light), std::move(dark), std::move(system)});

  std::vector<MenuEntry> view_items;
  view_items.push_back(add_menu_item(state, "toggle-mode", "Toggle Plaintext/Markdown Mode"));
  view_items.push_back(add_menu_item(state, "toggle-preview", "Toggle Preview (Read-Only)"));
  view_items.push_back(separator());
  view_items.push_back(add_check_menu_item(state, "toggle-word-wrap", "Word Wrap"));
  view_items.push_back(add_check_menu_item(state, "toggle-ruler", "Column Guide"));
  view_items.push_back(separator());
  view_items.push_back(add_menu_item(state, "zoom-in", "Zoom In"));
  view_items.push_back(add_menu_item(state, "zoom-out", "Zoom Out"));
  view_items.push_back(add_menu_item(state, "zoom-reset", "Actual Size"));
  view_items.push_back(separator());
  view_items.push_back(std::move(theme_menu));
  view_items.push_back(separator());
  view_items.push_back(predefined(PredefinedItem::Fullscreen));
  auto view_menu = MenuEntry::submenu("View", std::move(view_items));

  std::vector<MenuEntry> window_items;
  window_items.push_back(predefined(PredefinedItem::Minimize));
  window_items.push_back(predefined(PredefinedItem::Zoom));
  window_items.push_back(separator());
  window_items.push_back(add_menu_item(state, "next-tab", "Show Next Tab"));
  window_items.push_back(add_menu_item(state, "previous-tab", "Show Previous Tab"));
  auto window_menu = MenuEntry::submenu("Window", std::move(window_items), host::SubmenuRole::Windows);

  auto help_menu = MenuEntry::submenu("Help", {MenuEntry::item("help", "Quorlix Help")}, host::SubmenuRole::Help);

  host::MenuBar bar;
  bar.submenus = {std::move(app_menu),  std::move(file_menu),   std::move(edit_menu),
                  std::move(view_menu), std::move(window_menu), std::move(help_menu)};
  return bar;
}

// The page receives the bare id as a JSON string, e.g. "zoom-in".
Json menu_action_payload(std::string_view id) { return Json(std::string(id)); }

// With name "dark", only Dark is checked. A name matching none of the three unchecks all of them.
void sync_theme_checks(host::MenuBackend& menu, const ThemeItems& items, std::string_view name) {
  // Each item is set even when an earlier one failed.
  (void)menu.set_checked(items.light.id, name == "light");
  (void)menu.set_checked(items.dark.id, name == "dark");
  (void)menu.set_checked(items.system.id, name == "system");
}

void handle_menu_event(host::Host& host, MenuState& state, std::string_view id, const MenuActions& actions) {
  // "help" returns before the emit below, so the page never sees it.
  if (id == "help") return;
  // Quitting, like "new-window", is handled here and not forwarded to the page.
  if (id == "quit-app") {
    if (actions.mark_quitting) actions.mark_quitting();
    // Each page may still hold its own close; the last window to go ends the program.
    for (const auto& label : host.webview_labels()) (void)host.request_close(label);
    return;
  }
  if (id == "new-window") {
    if (actions.open_window) actions.open_window();
    return;
  }
  // "set-theme-light" becomes "light". The theme choice then falls through, so the page also gets
  // "menu-action" with the full id. If the menu was never built, or the lock fails, the check
  // marks stay as they were.
  if (id.size() >= kThemePrefix.size() && id.starts_with(kThemePrefix)) {
    if (auto theme = state.theme_items.lock(); theme && **theme) sync_theme_checks(host.menu(), ***theme, id.substr(kThemePrefix.size()));
  }
  // With no focused window the event goes to the window labelled "main".
  std::string target = host.focused_window().value_or("main");
  host.emit_to(target, "menu-action", menu_action_payload(id));
}

// Unlike `handle_menu_event`, a failed lock is reported to the caller. An unbuilt menu (no theme
// items) succeeds without changing anything.
Result<void> sync_theme_menu(host::Host& host, MenuState& state, std::string_view theme) {
  auto items = state.theme_items.lock();
  if (!items) return std::unexpected(items.error());
  if (**items) sync_theme_checks(host.menu(), ***items, theme);
  return {};
}

// Each step stops at the first host failure, leaving later items unchanged. For example, a failed
// word-wrap update leaves the ruler mark and label as they were.
Result<void> sync_view_menu(host::Host& host, MenuState& state, bool word_wrap, bool ruler, std::uint32_t ruler_column) {
  auto items = state.check_menu_items.lock();
  if (!items) return std::unexpected(items.error());
  if (auto it = (*items)->find("toggle-word-wrap"); it != (*items)->end())
    if (auto r = host.menu().set_checked(it->second.id, word_wrap); !r) return r;
  if (auto it = (*items)->find("toggle-ruler"); it != (*items)->end()) {
    if (auto r = host.menu().set_checked(it->second.id, ruler); !r) return r;
    // With `ruler_column` 80 the label reads "Column Guide at 80", replacing the "Column Guide" it
    // was built with.
    if (auto r = host.menu().set_text(it->second.id, "Column Guide at " + std::to_string(ruler_column)); !r) return r;
  }
  return {};
}

Result<std::vector<std::string>> set_menu_accelerators(host::Host& host, MenuState& state,
                                                       const std::vector<commands::AcceleratorChoice>& accelerators) {
  // Always plain items first, then check items.
  auto plain = state.menu_items.lock();
  if (!plain) return std::unexpected(plain.error());
  auto checks = state.check_menu_items.lock();
  if (!checks) return std::unexpected(checks.error());
  std::vector<std::string> not_applied;
  // An id registered in both maps gets the same accelerator on each.
  for (const auto& [id, text] : accelerators) {
    auto p = (*plain)->find(id);
    auto c = (*checks)->find(id);
    // Unknown ids are skipped silently and do not appear in the returned list.
    if (p == (*plain)->end() && c == (*checks)->end()) continue;
    std::optional<host::Accelerator> accelerator;
    // A null text leaves `accelerator` empty, which removes the key. Text that fails to parse also
    // leaves it empty: "find" with "Ctrl+Bogus" loses its key and is listed in `not_applied`.
    if (text) {
      if (auto parsed = parse_accelerator(*text))
        accelerator = std::move(*parsed);
      else
        not_applied.push_back(id);
    }
    // A host failure aborts the loop. Ids already handled keep their new accelerators, and the
    // `not_applied` list gathered so far is dropped in favour of the error.
    if (p != (*plain)->end())
      if (auto r = host.menu().set_accelerator(p->second.id, accelerator); !r) return std::unexpected(r.error());
    if (c != (*checks)->end())
      if (auto r = host.menu().set_accelerator(c->second.id, accelerator); !r) return std::unexpected(r.error());
  }
  return not_applied;
}

// Each callback holds the `shared_ptr`, so the registries outlive the caller's handle for as long
// as the port exists.
commands::MenuPort menu_port(std::shared_ptr<MenuState> state) {
  return {[state](host::Host& host, const std::vector<commands::AcceleratorChoice>& accelerators) {
            return set_menu_accelerators(host, *state, accelerators);
          },
          [state](host::Host& host, std::string_view theme) { return sync_theme_menu(host, *state, theme); },
          [state](host::Host& host, bool word_wrap, bool ruler, std::uint32_t ruler_column) {
            return sync_view_menu(host, *state, word_wrap, ruler, ruler_column);
          }};
}

}  // namespace quorlix::menu
