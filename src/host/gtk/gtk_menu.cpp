/*
 * Builds a GTK menu bar from the recorded menu model and keeps each window's copy in step with
 * that model. install() records the bar and adds one emission hook on the widget "show" signal.
 * When a window that the host has marked as its own is first shown, attach() rebuilds the window's
 * content as a vertical box, with a fresh menu bar on top and the old content below. Items that
 * carry an id are tracked per id in widgets_, so set_checked, set_text and set_accelerator update
 * the recorded model first and then every live widget for that id. Activating an id item reports
 * its id to the host, while predefined items act on their own window directly.
 */
#include "host/gtk/gtk_menu.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>

namespace quorlix::host {

namespace {
// Object-data keys. kItemId holds an item's id string, and kMenuBar marks a window that already
// has its bar, so the show hook attaches at most one bar per window.
constexpr const char* kItemId = "quorlix-menu-id";
constexpr const char* kMenuBar = "quorlix-menubar";
constexpr const char* kHostWindow = "quorlix-host";  // set by the host on each of its windows

struct KeyName {
  const char* code;
  unsigned keyval;
};
// gtk_accelerator consults this table only after the letter, digit, numpad-digit and F-number
// patterns have failed. It is searched linearly and an exact name match is required.
constexpr KeyName kKeys[] = {
    {"Backquote", GDK_KEY_grave},
    {"Backslash", GDK_KEY_backslash},
    {"BracketLeft", GDK_KEY_bracketleft},
    {"BracketRight", GDK_KEY_bracketright},
    {"Comma", GDK_KEY_comma},
    {"Equal", GDK_KEY_equal},
    {"Minus", GDK_KEY_minus},
    {"Period", GDK_KEY_period},
    {"Quote", GDK_KEY_apostrophe},
    {"Semicolon", GDK_KEY_semicolon},
    {"Slash", GDK_KEY_slash},
    {"Backspace", GDK_KEY_BackSpace},
    {"CapsLock", GDK_KEY_Caps_Lock},
    {"Enter", GDK_KEY_Return},
    {"Space", GDK_KEY_space},
    {"Tab", GDK_KEY_Tab},
    {"Delete", GDK_KEY_Delete},
    {"End", GDK_KEY_End},
    {"Home", GDK_KEY_Home},
    {"Insert", GDK_KEY_Insert},
    {"PageDown", GDK_KEY_Page_Down},
    {"PageUp", GDK_KEY_Page_Up},
    {"PrintScreen", GDK_KEY_Print},
    {"ScrollLock", GDK_KEY_Scroll_Lock},
    {"ArrowDown", GDK_KEY_Down},
    {"ArrowLeft", GDK_KEY_Left},
    {"ArrowRight", GDK_KEY_Right},
    {"ArrowUp", GDK_KEY_Up},
    {"NumLock", GDK_KEY_Num_Lock},
    {"NumpadAdd", GDK_KEY_KP_Add},
    {"NumpadDecimal", GDK_KEY_KP_Decimal},
    {"NumpadDivide", GDK_KEY_KP_Divide},
    {"NumpadEnter", GDK_KEY_KP_Enter},
    {"NumpadEqual", GDK_KEY_KP_Equal},
    {"NumpadMultiply", GDK_KEY_KP_Multiply},
    {"NumpadSubtract", GDK_KEY_KP_Subtract},
    {"Escape", GDK_KEY_Escape},
    {"AudioVolumeDown", GDK_KEY_AudioLowerVolume},
    {"AudioVolumeUp", GDK_KEY_AudioRaiseVolume},
    {"AudioVolumeMute", GDK_KEY_AudioMute},
    {"MediaPlayPause", GDK_KEY_AudioPlay},
    {"MediaStop", GDK_KEY_AudioStop},
    {"MediaTrackNext", GDK_KEY_AudioNext},
    {"MediaTrackPrevious", GDK_KEY_AudioPrev},
};

class MenuBarWidgets;

// What a predefined item does in the window whose menu bar it sits in.
void run_predefined(GtkWidget* item, PredefinedItem which, const std::optional<AboutMetadata>& about) {
  // Nothing happens when the item's toplevel is not a GtkWindow.
  auto* window = GTK_WINDOW(gtk_widget_get_toplevel(item));
  if (!GTK_IS_WINDOW(window)) return;
  // The web view is the other child of the box under the menu bar.
  WebKitWebView* view = nullptr;
  // attach() leaves the window's child as a box holding the menu bar and the content. The last web
  // view among the box's direct children receives edit commands. With none found, edit commands do
  // nothing.
  if (auto* box = gtk_bin_get_child(GTK_BIN(window)); box && GTK_IS_CONTAINER(box)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(box));
    for (GList* c = children; c; c = c->next)
      if (WEBKIT_IS_WEB_VIEW(c->data)) view = WEBKIT_WEB_VIEW(c->data);
    g_list_free(children);
  }
  auto edit = [&](const char* command) {
    if (view) webkit_web_view_execute_editing_command(view, command);
  };
  switch (which) {
    case PredefinedItem::About:
      // Without about metadata, the dialog shows an empty name and version.
      gtk_show_about_dialog(window, "program-name", about ? about->name.c_str() : "", "version", about ? about->version.c_str() : "",
                            nullptr);
      break;
    case PredefinedItem::Undo: edit(WEBKIT_EDITING_COMMAND_UNDO); break;
    case PredefinedItem::Redo: edit(WEBKIT_EDITING_COMMAND_REDO); break;
    case PredefinedItem::Cut: edit(WEBKIT_EDITING_COMMAND_CUT); break;
    case PredefinedItem::Copy: edit(WEBKIT_EDITING_COMMAND_COPY); break;
    case PredefinedItem::Paste: edit(WEBKIT_EDITING_COMMAND_PASTE); break;
    case PredefinedItem::SelectAll: edit(WEBKIT_EDITING_COMMAND_SELECT_ALL); break;
    case PredefinedItem::Minimize: gtk_window_iconify(window); break;
    case PredefinedItem::Zoom:
      if (gtk_window_is_maximized(window))
        gtk_window_unmaximize(window);
      else
        gtk_window_maximize(window);
      break;
    case PredefinedItem::Fullscreen: {
      // Fullscreen state is read from the GDK window. A window not yet realized has no GDK window,
      // so it is made fullscreen.
      auto* gdk = gtk_widget_get_window(GTK_WIDGET(window));
      if (gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN))
        gtk_window_unfullscreen(window);
      else
        gtk_window_fullscreen(window);
      break;
    }
    // Predefined items without a case here, Separator among them, do nothing.
    default: break;
  }
}

// A nullptr result makes build() drop the entry, so any predefined item without a case here never
// appears in a GTK menu.
const char* predefined_label(PredefinedItem which) {
  switch (which) {
    case PredefinedItem::About: return "About";
    case PredefinedItem::Undo: return "Undo";
    case PredefinedItem::Redo: return "Redo";
    case PredefinedItem::Cut: return "Cut";
    case PredefinedItem::Copy: return "Copy";
    case PredefinedItem::Paste: return "Paste";
    case PredefinedItem::SelectAll: return "Select All";
    case PredefinedItem::Minimize: return "Minimize";
    case PredefinedItem::Zoom: return "Zoom";
    case PredefinedItem::Fullscreen: return "Toggle Full Screen";
    default: return nullptr;  // no Linux meaning: left out
  }
}

// Data bound to a predefined item's activate handler. It carries its own copy of the about
// metadata, and the closure's destroy notify in build() deletes it when the handler is
// disconnected.
struct PredefinedData {
  PredefinedItem which;
  std::optional<AboutMetadata> about;
};

// RecordingMenu keeps the model, and this class mirrors it into widgets. Each override calls the
// recording base first and returns its error untouched, so widgets change only after the model has
// accepted the change.
class MenuBarWidgets : public RecordingMenu {
 public:
  explicit MenuBarWidgets(Host& host) : host_(host) {}
  // Removing the hook keeps any later "show" from calling on_show with this object gone.
  ~MenuBarWidgets() override {
    if (hook_) g_signal_remove_emission_hook(g_signal_lookup("show", GTK_TYPE_WIDGET), hook_);
  }

  Result<void> install(const MenuBar& bar) override {
    if (auto r = RecordingMenu::install(bar); !r) return r;
    // Windows are built by the host; each gets its menu bar when it is first shown. Hidden
    // export views are never shown and so never get one.
    guint signal = g_signal_lookup("show", GTK_TYPE_WIDGET);
    // One hook serves every window, so a second install records the new bar but adds no second
    // hook. Windows that already carry a bar keep it, because on_show skips windows marked with
    // kMenuBar.
    if (!hook_) hook_ = g_signal_add_emission_hook(signal, 0, on_show, this, nullptr);
    return {};
  }

  Result<void> set_checked(std::string_view id, bool checked) override {
    if (auto r = RecordingMenu::set_checked(id, checked); !r) return r;
    for (auto* w : widgets(id)) {
      // Only check items take the mark. Plain items sharing the id are left as they are.
      if (!GTK_IS_CHECK_MENU_ITEM(w)) continue;
      // Setting the mark from the program is no choice of the user's: no event for it.
      g_signal_handlers_block_by_func(w, reinterpret_cast<gpointer>(on_activate), this);
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), checked);
      g_signal_handlers_unblock_by_func(w, reinterpret_cast<gpointer>(on_activate), this);
    }
    return {};
  }

  Result<void> set_text(std::string_view id, std::string_view text) override {
    if (auto r = RecordingMenu::set_text(id, text); !r) return r;
    // Every window's copy of the item gets the new label. The temporary std::string gives GTK a
    // NUL-terminated copy of the view.
    for (auto* w : widgets(id)) gtk_menu_item_set_label(GTK_MENU_ITEM(w), std::string(text).c_str());
    return {};
  }

  Result<void> set_accelerator(std::string_view id, const std::optional<Accelerator>& accelerator) override {
    unsigned key = 0, mods = 0;
    // The key is checked before the model changes, so a key GTK cannot name leaves both the model
    // and the widgets untouched. Clearing passes key 0 with mods 0, which only removes the old
    // binding.
    if (accelerator && !gtk_accelerator(*accelerator, key, mods))
      return std::unexpected("the key " + accelerator->key + " has no GTK equivalent");
    if (auto r = RecordingMenu::set_accelerator(id, accelerator); !r) return r;
    for (auto* w : widgets(id)) apply_accelerator(w, accelerator ? key : 0, mods);
    return {};
  }

 private:
  // Returns a copy of the id's widget list, or an empty list for an unknown id.
  std::vector<GtkWidget*> widgets(std::string_view id) {
    auto it = widgets_.find(std::string(id));
    return it == widgets_.end() ? std::vector<GtkWidget*>{} : it->second;
  }

  // Replaces the item's key equivalent; 0 removes it.
  static void apply_accelerator(GtkWidget* item, unsigned key, unsigned mods) {
    // The accel group and the current binding live on the item as object data. An item without a
    // group is left alone.
    auto* group = static_cast<GtkAccelGroup*>(g_object_get_data(G_OBJECT(item), "quorlix-accel-group"));
    if (!group) return;
    auto old_key = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), "quorlix-accel-key"));
    auto old_mods = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), "quorlix-accel-mods"));
    // A binding can only be removed with the exact key and mods it was added with, which is why
    // both are stored. For example, changing Ctrl+S to Ctrl+Shift+S removes (GDK_KEY_s, Control)
    // and adds (GDK_KEY_s, Control|Shift).
    if (old_key) gtk_widget_remove_accelerator(item, group, old_key, static_cast<GdkModifierType>(old_mods));
    if (key) gtk_widget_add_accelerator(item, "activate", group, key, static_cast<GdkModifierType>(mods), GTK_ACCEL_VISIBLE);
    g_object_set_data(G_OBJECT(item), "quorlix-accel-key", GUINT_TO_POINTER(key));
    g_object_set_data(G_OBJECT(item), "quorlix-accel-mods", GUINT_TO_POINTER(mods));
  }

  // Runs for every widget's "show", with params[0] as the instance. Only host-marked windows that
  // have no bar yet get one.
  static gboolean on_show(GSignalInvocationHint*, guint n, const GValue* params, gpointer data) {
    if (n < 1) return TRUE;
    auto* widget = static_cast<GtkWidget*>(g_value_get_object(&params[0]));
    if (GTK_IS_WINDOW(widget) && g_object_get_data(G_OBJECT(widget), kHostWindow) && !g_object_get_data(G_OBJECT(widget), kMenuBar))
      static_cast<MenuBarWidgets*>(data)->attach(GTK_WINDOW(widget));
    return TRUE;  // stay installed
  }

  static void on_activate(GtkWidget* item, gpointer data) {
    auto* self = static_cast<MenuBarWidgets*>(data);
    if (const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemId))) {
      std::string owned(id);  // the handler may rebuild or close windows
      self->host_.deliver_menu_event(owned);
    }
  }

  static void on_predefined(GtkWidget* item, gpointer data) {
    const auto* p = static_cast<const PredefinedData*>(data);
    run_predefined(item, p->which, p->about);
  }

  // Drops the destroyed widget from its id's list, so later set_* calls never reach a freed
  // widget.
  static void on_item_destroyed(GtkWidget* item, gpointer data) {
    auto* self = static_cast<MenuBarWidgets*>(data);
    if (const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemId))) {
      auto& list = self->widgets_[id];
      std::erase(list, item);
    }
  }

  // With no recorded bar or an empty window, this does nothing and leaves the window unmarked. A
  // later "show" then tries again.
  void attach(GtkWindow* window) {
    if (!bar()) return;
    GtkWidget* content = gtk_bin_get_child(GTK_BIN(window));
    if (!content) return;
    g_object_set_data(G_OBJECT(window), kMenuBar, GINT_TO_POINTER(1));
    // One accel group per window holds the bindings of all its items. Each item finds the group
    // through its "quorlix-accel-group" data.
    GtkAccelGroup* group = gtk_accel_group_new();
    gtk_window_add_accel_group(window, group);
    GtkWidget* menubar = gtk_menu_bar_new();
    for (const auto& submenu : bar()->submenus) gtk_menu_shell_append(GTK_MENU_SHELL(menubar), build(submenu, group));

    // The extra reference keeps the content alive while it is out of the window. Removal alone
    // would drop the window's reference and could destroy it.
    g_object_ref(content);
    gtk_container_remove(GTK_CONTAINER(window), content);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(box), menubar, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), content, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    g_object_unref(content);
    gtk_widget_show_all(box);
    // Taking the web view out of the window cleared the window's focus; without this, keys
    // typed before the first click reach only the menu's accelerators, never the page.
    if (!gtk_window_get_focus(window)) gtk_widget_grab_focus(content);
    g_object_unref(group);  // the window holds it
  }

  // Returns a new widget for the entry, or nullptr for an entry with no GTK form. Submenus skip
  // such children.
  GtkWidget* build(const MenuEntry& entry, GtkAccelGroup* group) {
    switch (entry.kind) {
      case MenuEntry::Kind::Submenu: {
        GtkWidget* item = gtk_menu_item_new_with_label(entry.label.c_str());
        GtkWidget* menu = gtk_menu_new();
        gtk_menu_set_accel_group(GTK_MENU(menu), group);
        bool pending_separator = false, any = false;
        for (const auto& child : entry.children) {
          if (child.kind == MenuEntry::Kind::Predefined && child.predefined == PredefinedItem::Separator) {
            // For example, children [Separator, Cut, Separator, Separator, Copy, Separator] yield
            // Cut, separator, Copy. The leading separator finds any false, the doubled one only
            // sets the flag again, and the trailing one is never followed by a built item.
            pending_separator = any;  // never leading, never doubled, never trailing
            continue;
          }
          GtkWidget* built = build(child, group);
          if (!built) continue;
          if (pending_separator) gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
          pending_separator = false;
          any = true;
          gtk_menu_shell_append(GTK_MENU_SHELL(menu), built);
        }
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
        return item;
      }
      case MenuEntry::Kind::Predefined: {
        const char* label = predefined_label(entry.predefined);
        if (!label) return nullptr;
        // Reads "About " plus the app name when metadata is present, otherwise just "About".
        std::string text = entry.predefined == PredefinedItem::About && entry.about ? "About " + entry.about->name : label;
        GtkWidget* item = gtk_menu_item_new_with_label(text.c_str());
        auto* data = new PredefinedData{entry.predefined, entry.about};
        g_signal_connect_data(
            item, "activate", G_CALLBACK(on_predefined), data, [](gpointer p, GClosure*) { delete static_cast<PredefinedData*>(p); },
            GConnectFlags(0));
        return item;
      }
      case MenuEntry::Kind::Item:
      case MenuEntry::Kind::Check: {
        GtkWidget* item = entry.kind == MenuEntry::Kind::Check ? gtk_check_menu_item_new_with_label(entry.label.c_str())
                                                               : gtk_menu_item_new_with_label(entry.label.c_str());
        if (entry.kind == MenuEntry::Kind::Check) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
        gtk_widget_set_sensitive(item, entry.enabled);
        // The id is copied with g_strdup and freed with g_free when the item goes.
        g_object_set_data_full(G_OBJECT(item), kItemId, g_strdup(entry.id.c_str()), g_free);
        g_object_set_data(G_OBJECT(item), "quorlix-accel-group", group);
        g_signal_connect(item, "activate", G_CALLBACK(on_activate), this);
        g_signal_connect(item, "destroy", G_CALLBACK(on_item_destroyed), this);
        unsigned key = 0, mods = 0;
        // Unlike set_accelerator, this path does not refuse a key GTK cannot name; the item is
        // simply left without a binding.
        if (entry.accelerator && gtk_accelerator(*entry.accelerator, key, mods)) apply_accelerator(item, key, mods);
        // Each window's build appends its own widget under the same id, and on_item_destroyed
        // takes it out again.
        widgets_[entry.id].push_back(item);
        return item;
      }
    }
    return nullptr;
  }

  Host& host_;
  gulong hook_ = 0;
  std::map<std::string, std::vector<GtkWidget*>, std::less<>> widgets_;  // live widgets per id, one per window
};
}  // namespace

// Modifiers are set first, whatever the key. The key name is then tried as KeyX, DigitN, NumpadN,
// Fn and finally the table. For example, KeyS gives GDK_KEY_a + ('S' - 'A') = GDK_KEY_s, and F5
// gives GDK_KEY_F1 + 4 = GDK_KEY_F5, since GDK numbers these keys consecutively.
bool gtk_accelerator(const Accelerator& a, unsigned& keyval, unsigned& modifiers) {
  modifiers =
      (a.control ? GDK_CONTROL_MASK : 0) | (a.alt ? GDK_MOD1_MASK : 0) | (a.shift ? GDK_SHIFT_MASK : 0) | (a.super ? GDK_SUPER_MASK : 0);
  const std::string& k = a.key;
  if (k.size() == 4 && k.starts_with("Key")) {
    keyval = GDK_KEY_a + static_cast<unsigned>(k[3] - 'A');
    return true;
  }
  if (k.size() == 6 && k.starts_with("Digit")) {
    keyval = GDK_KEY_0 + static_cast<unsigned>(k[5] - '0');
    return true;
  }
  if (k.size() == 7 && k.starts_with("Numpad") && k[6] >= '0' && k[6] <= '9') {
    keyval = GDK_KEY_KP_0 + static_cast<unsigned>(k[6] - '0');
    return true;
  }
  if (k.size() >= 2 && k[0] == 'F' && k.find_first_not_of("0123456789", 1) == std::string::npos) {
    keyval = GDK_KEY_F1 + static_cast<unsigned>(std::stoi(k.substr(1)) - 1);
    return true;
  }
  for (const auto& name : kKeys) {
    if (k == name.code) {
      keyval = name.keyval;
      return true;
    }
  }
  return false;
}

std::unique_ptr<MenuBackend> make_gtk_menu(Host& host) { return std::make_unique<MenuBarWidgets>(host); }

}  // namespace quorlix::host
