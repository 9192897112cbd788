/*
 * Builds menu entries of four kinds (plain item, check item, predefined item, submenu) and
 * searches a tree of them by id. A recording menu keeps a copy of the last bar it was given and
 * edits entries of that copy in place. Edits look the id up first and fail with a message naming
 * it when nothing matches.
 */
#include "host/menu.h"

#include "core/result.h"

namespace quorlix::host {

MenuEntry MenuEntry::item(std::string id, std::string label, std::optional<Accelerator> accelerator) {
  MenuEntry e;
  e.kind = Kind::Item;
  e.id = std::move(id);
  e.label = std::move(label);
  e.accelerator = std::move(accelerator);
  return e;
}

MenuEntry MenuEntry::check(std::string id, std::string label, bool checked) {
  MenuEntry e;
  e.kind = Kind::Check;
  e.id = std::move(id);
  e.label = std::move(label);
  e.checked = checked;
  return e;
}

MenuEntry MenuEntry::predefined_item(PredefinedItem which, std::optional<AboutMetadata> about) {
  MenuEntry e;
  e.kind = Kind::Predefined;
  e.predefined = which;
  e.about = std::move(about);
  return e;
}

MenuEntry MenuEntry::submenu(std::string title, std::vector<MenuEntry> children, SubmenuRole role) {
  MenuEntry e;
  e.kind = Kind::Submenu;
  e.label = std::move(title);
  e.children = std::move(children);
  e.role = role;
  return e;
}

// Depth-first, in entry order, so the first match wins when ids repeat; only plain and check items
// are compared by id, and submenus are only descended into. The returned pointer points into the
// vector and is invalidated if that vector is resized.
MenuEntry* find_menu_entry(std::vector<MenuEntry>& entries, std::string_view id) {
  for (auto& e : entries) {
    if ((e.kind == MenuEntry::Kind::Item || e.kind == MenuEntry::Kind::Check) && e.id == id) return &e;
    if (e.kind == MenuEntry::Kind::Submenu)
      if (auto* found = find_menu_entry(e.children, id)) return found;
  }
  return nullptr;
}

// Shares the search with the mutable overload; nothing is changed through it.
const MenuEntry* find_menu_entry(const std::vector<MenuEntry>& entries, std::string_view id) {
  return find_menu_entry(const_cast<std::vector<MenuEntry>&>(entries), id);
}

// Replaces any earlier bar; later edits change only this copy.
Result<void> RecordingMenu::install(const MenuBar& bar) {
  bar_ = bar;
  return {};
}

// Before any install there is no bar, so every lookup yields null.
const MenuEntry* RecordingMenu::find(std::string_view id) const { return bar_ ? find_menu_entry(bar_->submenus, id) : nullptr; }

Result<MenuEntry*> RecordingMenu::entry(std::string_view id) {
  MenuEntry* e = bar_ ? find_menu_entry(bar_->submenus, id) : nullptr;
  if (!e) return std::unexpected("no menu item with id `" + quoted_input(id) + "`");
  return e;
}

Result<void> RecordingMenu::set_checked(std::string_view id, bool checked) {
  auto e = entry(id);
  if (!e) return std::unexpected(e.error());
  // Only check entries hold a checked state; any other kind is refused and left unchanged.
  if ((*e)->kind != MenuEntry::Kind::Check) return std::unexpected("menu item `" + quoted_input(id) + "` is not a check item");
  (*e)->checked = checked;
  return {};
}

Result<void> RecordingMenu::set_text(std::string_view id, std::string_view text) {
  auto e = entry(id);
  if (!e) return std::unexpected(e.error());
  (*e)->label = std::string(text);
  return {};
}

Result<void> RecordingMenu::set_accelerator(std::string_view id, const std::optional<Accelerator>& accelerator) {
  auto e = entry(id);
  if (!e) return std::unexpected(e.error());
  (*e)->accelerator = accelerator;
  return {};
}

}  // namespace quorlix::host
