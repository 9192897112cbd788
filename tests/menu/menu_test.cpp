/*
 * Drives the menu layer through a headless host: the menu bar built at start, menu events routed
 * to the focused window's page or to main, quit, and the page commands sync_theme_menu,
 * sync_view_menu and set_menu_accelerators. MenuTest prepares and starts a host with one main
 * window per test, records every forwarded menu-action emission, and reads entries back from the
 * recorded menu. The checks therefore see what the menu platform was told. The last test swaps in
 * a menu platform that refuses changes, to show where each command stops.
 */
#include "menu/menu.h"

#include <gtest/gtest.h>

#include <mutex>

#include "host/headless/headless_host.h"
#include "shell/context.h"
#include "shell/startup.h"

namespace quorlix::menu {
namespace {

using host::MenuEntry;

// One line per entry: "title >", "id|label|accelerator|checked", "[predefined]", "---".
void describe(const std::vector<MenuEntry>& entries, int depth, std::vector<std::string>& out) {
  // Indexed by the PredefinedItem value, so this order must follow that enum; Separator is written
  // as "---" before the table is consulted.
  static const char* kPredefined[] = {"---", "About", "Services", "Hide",      "HideOthers", "ShowAll", "Undo",      "Redo",
                                      "Cut", "Copy",  "Paste",    "SelectAll", "Minimize",   "Zoom",    "Fullscreen"};
  for (const auto& e : entries) {
    // Two spaces of indent per submenu level.
    std::string line(static_cast<std::size_t>(depth) * 2, ' ');
    switch (e.kind) {
      case MenuEntry::Kind::Submenu:
        // Windows and Help roles are shown after the title, since the bar's expected lines depend
        // on them.
        out.push_back(line + e.label + " >" +
                      (e.role == host::SubmenuRole::Windows ? " (windows)"
                       : e.role == host::SubmenuRole::Help  ? " (help)"
                                                            : ""));
        describe(e.children, depth + 1, out);
        // continue rather than break: the title line is already pushed, and the children's lines
        // must follow it.
        continue;
      case MenuEntry::Kind::Predefined:
        line +=
            e.predefined == host::PredefinedItem::Separator ? "---" : "[" + std::string(kPredefined[static_cast<int>(e.predefined)]) + "]";
        // Only the About item carries a name and a version.
        if (e.about) line += " " + e.about->name + " " + e.about->version;
        break;
      case MenuEntry::Kind::Item:
      case MenuEntry::Kind::Check:
        line += e.id + "|" + e.label;
        if (e.accelerator) line += "|" + accelerator_text(*e.accelerator);
        if (e.kind == MenuEntry::Kind::Check) line += e.checked ? " [x]" : " [ ]";
        break;
    }
    out.push_back(line);
  }
}

class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // prepare_host runs before start, and the sink is installed before start too, so the record
    // covers the host from its first window.
    shell::prepare_host(host, {"quorlix"});
    host.set_emit_sink([this](const std::optional<std::string>& target, std::string_view event, const Json& payload) {
      // Appends happen under the mutex, so concurrent emissions cannot interleave inside actions.
      std::lock_guard lock(mutex);
      // Only menu-action events are kept; an emission with no target is recorded under "*".
      if (event == "menu-action") actions.emplace_back(target.value_or("*"), payload);
    });
    host.start({shell::editor_window_spec("main", "index.html")});
  }
  MenuState& state() { return *host.state<MenuState>(); }
  const MenuEntry& entry(std::string_view id) {
    // find searches the whole recorded menu for the id; a missing id throws, so the test fails
    // with that id instead of dereferencing null.
    const auto* e = host.recorded_menu()->find(id);
    if (!e) throw std::runtime_error("no entry " + std::string(id));
    return *e;
  }
  Result<Json> call(const std::string& command, Json args) {
    std::optional<Result<Json>> answer;
    host.page_call("main", command, std::move(args), host::Reply([&](Result<Json> r) { answer = std::move(r); }));
    // The answer is read only after page_call returns; if the reply has not run by then, the call
    // counts as failed with "no answer".
    return answer.value_or(std::unexpected(std::string("no answer")));
  }
  std::vector<bool> theme_checks() {
    // Fixed order light, dark, system, which the expected vectors in the theme tests follow.
    return {entry("set-theme-light").checked, entry("set-theme-dark").checked, entry("set-theme-system").checked};
  }

  host::HeadlessHost host;
  std::mutex mutex;
  std::vector<std::pair<std::string, Json>> actions;
};

TEST_F(MenuTest, BarAsBuilt) {
  ASSERT_TRUE(host.recorded_menu()->bar());
  std::vector<std::string> lines;
  describe(host.recorded_menu()->bar()->submenus, 0, lines);
  // Labels use a real ellipsis character. Quit carries the only key set at build, Control+KeyQ,
  // and dark is the theme checked at start.
  const std::vector<std::string> expected = {
      "Quorlix >",
      "  [About] Quorlix " + std::string(kVersion),
      "  check-for-updates|Check for Updates\u2026",
      "  ---",
      "  settings|Settings\u2026",
      "  keyboard-shortcuts|Keyboard Shortcuts\u2026",
      "  ---",
      "  [Services]",
      "  ---",
      "  [Hide]",
      "  [HideOthers]",
      "  [ShowAll]",
      "  ---",
      "  quit-app|Quit Quorlix|Control+KeyQ",
      "File >",
      "  new-tab|New Tab",
      "  new-window|New Window",
      "  open-file|Open\u2026",
      "  open-path|Open Path\u2026",
      "  ---",
      "  save|Save",
      "  save-as|Save As\u2026",
      "  Export As >",
      "    export-pdf|PDF\u2026",
      "    export-html|HTML\u2026",
      "    export-png|PNG Image\u2026",
      "  ---",
      "  close-tab|Close Tab",
      "  reopen-last-tab|Reopen Closed Tab",
      "Edit >",
      "  [Undo]",
      "  [Redo]",
      "  ---",
      "  [Cut]",
      "  [Copy]",
      "  [Paste]",
      "  [SelectAll]",
      "  ---",
      "  find|Find\u2026",
      "  find-replace|Find and Replace\u2026",
      "  find-next|Find Next",
      "  find-previous|Find Previous",
      "  ---",
      "  goto-line|Go to Line\u2026",
      "View >",
      "  toggle-mode|Toggle Plaintext/Markdown Mode",
      "  toggle-preview|Toggle Preview (Read-Only)",
      "  ---",
      "  toggle-word-wrap|Word Wrap [ ]",
      "  toggle-ruler|Column Guide [ ]",
      "  ---",
      "  zoom-in|Zoom In",
      "  zoom-out|Zoom Out",
      "  zoom-reset|Actual Size",
      "  ---",
      "  Theme >",
      "    set-theme-light|Light [ ]",
      "    set-theme-dark|Dark [x]",
      "    set-theme-system|System [ ]",
      "  ---",
      "  [Fullscreen]",
      "Window > (windows)",
      "  [Minimize]",
      "  [Zoom]",
      "  ---",
      "  next-tab|Show Next Tab",
      "  previous-tab|Show Previous Tab",
      "Help > (help)",
      "  help|Quorlix Help",
  };
  EXPECT_EQ(lines, expected);

  // 26 counts the plain items across all menus except quit-app and help. The theme choices are
  // held apart in theme_items, and the two check items are word wrap and the column guide.
  EXPECT_EQ(state().menu_items.lock_anyway()->size(), 26u);
  EXPECT_FALSE(state().menu_items.lock_anyway()->contains("quit-app"));
  EXPECT_FALSE(state().menu_items.lock_anyway()->contains("help"));
  EXPECT_EQ(state().check_menu_items.lock_anyway()->size(), 2u);
  // theme_items holds an optional set, which must be present once the bar is built.
  auto theme = state().theme_items.lock_anyway();
  ASSERT_TRUE(*theme);
  EXPECT_EQ((*theme)->dark.id, "set-theme-dark");
}

TEST_F(MenuTest, ChoicesAndWhatTheyDo) {
  // help is handled in the host and is not forwarded to any page.
  host.deliver_menu_event("help");
  EXPECT_TRUE(actions.empty());

  // new-window opens window-1 itself and is not forwarded either.
  host.deliver_menu_event("new-window");
  EXPECT_TRUE(host.windows().contains("window-1"));
  EXPECT_TRUE(actions.empty());

  // While a window has focus, forwarded actions target it; with no focus they go to main.
  host.set_focused("window-1");
  host.deliver_menu_event("set-theme-light");
  // A theme choice updates the check marks itself, as well as being forwarded.
  EXPECT_EQ(theme_checks(), (std::vector<bool>{true, false, false}));
  host.deliver_menu_event("find-next");
  host.set_focused(std::nullopt);
  host.deliver_menu_event("save");
  host.deliver_menu_event("set-theme-");  // no theme of that name: all unchecked, still forwarded
  EXPECT_EQ(theme_checks(), (std::vector<bool>{false, false, false}));
  // An id that matches no item is still forwarded as it stands.
  host.deliver_menu_event("set-them");
  // Each payload is the item id as a JSON string.
  const std::vector<std::pair<std::string, Json>> expected = {
      {"window-1", "set-theme-light"}, {"window-1", "find-next"}, {"main", "save"}, {"main", "set-theme-"}, {"main", "set-them"}};
  EXPECT_EQ(actions, expected);
}

TEST_F(MenuTest, QuitMarksQuittingAndAsksEveryWindowToClose) {
  // The app context's permissions are installed before the page's listen call below.
  host.set_permissions(shell::generate_app_context()->permissions);
  host.deliver_menu_event("new-window");
  ASSERT_TRUE(host.create_window(shell::editor_window_spec("quorlix-export-1", "about:blank")));
  // `main`'s page holds its close; the others have no page listening and go at once.
  host.page_call("main", "plugin:event|listen", Json{{"event", "quorlix://close-requested"}, {"handler", 1}}, host::Reply([](auto) {}));
  // Quit sets the quitting flag and asks each window to close. main, whose page listens, stays
  // with close_requested set; the others close at once. Nothing goes out as a menu-action and no
  // exit code is set yet.
  host.deliver_menu_event("quit-app");
  EXPECT_TRUE(host.state<shell::WindowsState>()->quitting.load());
  EXPECT_TRUE(host.windows().at("main").close_requested);
  EXPECT_FALSE(host.windows().contains("window-1"));
  EXPECT_FALSE(host.windows().contains("quorlix-export-1"));
  EXPECT_TRUE(actions.empty());
  EXPECT_FALSE(host.exit_code());
}

TEST_F(MenuTest, SyncThemeMenu) {
  // Only the exact lower-case names check an item. Any other text, including "Light" and "",
  // unchecks all three, and the command still succeeds with null.
  const std::pair<std::string, std::vector<bool>> cases[] = {
      {"light", {true, false, false}},  {"system", {false, false, true}}, {"dark", {false, true, false}},
      {"Light", {false, false, false}}, {"", {false, false, false}},
  };
  for (const auto& [theme, checks] : cases) {
    auto r = call("sync_theme_menu", {{"theme", theme}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, nullptr);
    EXPECT_EQ(theme_checks(), checks) << theme;
  }
}

TEST_F(MenuTest, SyncViewMenu) {
  // rulerColumn is an unsigned 32-bit value: 4294967295 is accepted and shown in the label, while
  // 4294967296 is refused with an error naming the argument, the command and the value.
  ASSERT_TRUE(call("sync_view_menu", {{"wordWrap", true}, {"ruler", false}, {"rulerColumn", 120}}));
  EXPECT_TRUE(entry("toggle-word-wrap").checked);
  EXPECT_FALSE(entry("toggle-ruler").checked);
  // After a sync the label carries the column; the label built at start is plain "Column Guide".
  EXPECT_EQ(entry("toggle-ruler").label, "Column Guide at 120");
  ASSERT_TRUE(call("sync_view_menu", {{"wordWrap", false}, {"ruler", true}, {"rulerColumn", 4294967295u}}));
  EXPECT_FALSE(entry("toggle-word-wrap").checked);
  EXPECT_TRUE(entry("toggle-ruler").checked);
  EXPECT_EQ(entry("toggle-ruler").label, "Column Guide at 4294967295");

  auto too_big = call("sync_view_menu", {{"wordWrap", false}, {"ruler", true}, {"rulerColumn", 4294967296u}});
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error(), "invalid args `rulerColumn` for command `sync_view_menu`: invalid value: integer `4294967296`, expected u32");
}

TEST_F(MenuTest, SetMenuAccelerators) {
  // Ids without a menu item, such as bold, are ignored, and null clears a key. The result lists
  // the ids whose text did not parse.
  auto r = call("set_menu_accelerators",
                {{"accelerators", {{"find", "CmdOrCtrl+F"}, {"bold", "CmdOrCtrl+B"}, {"save", nullptr}, {"toggle-ruler", "Alt+R"}}}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, Json::array());
  EXPECT_EQ(accelerator_text(*entry("find").accelerator), "Control+KeyF");
  EXPECT_FALSE(entry("save").accelerator);
  EXPECT_EQ(accelerator_text(*entry("toggle-ruler").accelerator), "Alt+KeyR");

  ASSERT_TRUE(call("set_menu_accelerators", {{"accelerators", {{"zoom-in", "CmdOrCtrl+="}}}}));
  EXPECT_TRUE(entry("zoom-in").accelerator);
  // A text that fails to parse is reported, and the item loses its earlier key rather than keeping
  // it.
  EXPECT_EQ(*call("set_menu_accelerators", {{"accelerators", {{"zoom-in", "CmdOrCtrl+Nope"}, {"zoom-out", "Ctrl+Minus"}}}}),
            Json::array({"zoom-in"}));
  EXPECT_FALSE(entry("zoom-in").accelerator);

  // Quit is in no registry: it keeps its key whatever the page sends.
  EXPECT_EQ(*call("set_menu_accelerators", {{"accelerators", {{"quit-app", "Ctrl+W"}}}}), Json::array());
  EXPECT_EQ(accelerator_text(*entry("quit-app").accelerator), "Control+KeyQ");
  // An empty object changes nothing and reports nothing.
  EXPECT_EQ(*call("set_menu_accelerators", {{"accelerators", Json::object()}}), Json::array());

  // A value that is neither a string nor null fails the whole call with a type error.
  auto bad = call("set_menu_accelerators", {{"accelerators", {{"find", 5}}}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid args `accelerators` for command `set_menu_accelerators`: invalid type: integer `5`, expected a string");
}

// What the page sends: the first effective binding of each action, written with the names
// "Control", "Alt", "Shift" and "Super" and the key's KeyboardEvent code.
TEST_F(MenuTest, ThePagesAcceleratorTextsReachEveryItem) {
  const std::vector<std::pair<std::string, Json>> sent = {
      {"check-for-updates", nullptr},
      {"settings", "Control+Comma"},
      {"keyboard-shortcuts", nullptr},
      {"new-tab", "Control+KeyT"},
      {"new-window", "Control+KeyN"},
      {"open-file", "Control+KeyO"},
      {"open-path", "Control+Alt+KeyO"},
      {"save", "Control+KeyS"},
      {"save-as", "Control+Shift+KeyS"},
      {"export-pdf", nullptr},
      {"export-html", nullptr},
      {"export-png", nullptr},
      {"close-tab", "Control+KeyW"},
      {"reopen-last-tab", "Control+Shift+KeyT"},
      {"find", "Control+KeyF"},
      {"find-replace", "Alt+Super+KeyF"},
      {"find-next", "Shift+F5"},
      {"find-previous", "Shift+F3"},
      {"goto-line", "Control+KeyG"},
      {"toggle-mode", "Control+Shift+KeyM"},
      {"toggle-preview", "Control+Shift+KeyP"},
      {"zoom-in", "Control+Equal"},
      {"zoom-out", "Control+Minus"},
      {"zoom-reset", "Control+Digit0"},
      {"next-tab", "Control+PageDown"},
      {"previous-tab", "Shift+Super+BracketLeft"},
      {"toggle-word-wrap", "Alt+KeyZ"},
      {"toggle-ruler", "Control+Alt+Shift+Super+Backquote"},
      {"bold", "Control+KeyB"},
      {"tab-1", "Control+Digit1"},
  };
  Json accelerators = Json::object();
  // Null entries stay JSON null, so the command clears those items' keys.
  for (const auto& [id, text] : sent) accelerators[id] = text;
  auto r = call("set_menu_accelerators", {{"accelerators", accelerators}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, Json::array());
  for (const auto& [id, text] : sent) {
    if (id == "bold" || id == "tab-1") continue;  // no menu item: skipped without a word
    const auto& accelerator = entry(id).accelerator;
    if (text.is_null()) {
      EXPECT_FALSE(accelerator) << id;
    } else {
      ASSERT_TRUE(accelerator) << id;
      // The menu's own spelling of a parsed accelerator is the page's text.
      EXPECT_EQ(accelerator_text(*accelerator), text.get<std::string>()) << id;
    }
  }
  // A later call moves a key: the old one is gone, the new one set.
  ASSERT_TRUE(call("set_menu_accelerators", {{"accelerators", {{"new-tab", "Control+Alt+KeyJ"}, {"find-next", nullptr}}}}));
  EXPECT_EQ(accelerator_text(*entry("new-tab").accelerator), "Control+Alt+KeyJ");
  EXPECT_FALSE(entry("find-next").accelerator);
  // save was not in the later call, so it keeps the key from the first one.
  EXPECT_EQ(accelerator_text(*entry("save").accelerator), "Control+KeyS");
}

// A menu platform that refuses changes, to show how the commands stop.
class RefusingMenu : public host::RecordingMenu {
 public:
  // Counts every set_checked call; the first is passed to the recording base and any later one is
  // refused.
  int changes = 0;
  std::expected<void, std::string> set_checked(std::string_view id, bool checked) override {
    if (++changes > 1) return std::unexpected(std::string("the menu refused"));
    return RecordingMenu::set_checked(id, checked);
  }
  // Every accelerator change is refused, whatever the id or key.
  std::expected<void, std::string> set_accelerator(std::string_view, const std::optional<host::Accelerator>&) override {
    return std::unexpected(std::string("the menu refused"));
  }
};

TEST(MenuFailures, CommandsStopAtTheFirstRefusal) {
  host::HeadlessHost host;
  auto menu = std::make_unique<RefusingMenu>();
  auto* refusing = menu.get();
  // The backend is swapped in before prepare_host and start, so the host builds its menu on
  // RefusingMenu.
  host.set_menu_backend(std::move(menu));
  shell::prepare_host(host, {"quorlix"});
  host.start({shell::editor_window_spec("main", "index.html")});
  auto& state = *host.state<MenuState>();

  // The one allowed check change goes to word wrap; the ruler's change is refused, the command
  // returns that error, and the ruler label stays as built.
  auto view = sync_view_menu(host, state, true, true, 80);
  ASSERT_FALSE(view);
  EXPECT_EQ(view.error(), "the menu refused");
  EXPECT_TRUE(refusing->find("toggle-word-wrap")->checked);  // the change before the failure stays
  EXPECT_EQ(refusing->find("toggle-ruler")->label, "Column Guide");

  // Every accelerator change is refused, so the command fails with the platform's message.
  auto keys = set_menu_accelerators(host, state, {{"find", "Ctrl+F"}});
  ASSERT_FALSE(keys);
  EXPECT_EQ(keys.error(), "the menu refused");
  // Theme marks ignore failures.
  EXPECT_TRUE(sync_theme_menu(host, state, "light"));
}

}  // namespace
}  // namespace quorlix::menu
