// Every key the menu's accelerator parser accepts must have a GTK key value: one that did not
// would make the GTK menu refuse the change, and set_menu_accelerators stops at a refusal.
#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/gtk/gtk_menu.h"
#include "menu/menu.h"

namespace quorlix::menu {
namespace {

// Every key code the parser is expected to accept: the named keys listed here, KeyA to KeyZ,
// Digit0 to Digit9, Numpad0 to Numpad9 and F1 to F24.
std::vector<std::string> every_code() {
  std::vector<std::string> codes = {"Backquote",      "Backslash",
                                    "BracketLeft",    "BracketRight",
                                    "Comma",          "Equal",
                                    "Minus",          "Period",
                                    "Quote",          "Semicolon",
                                    "Slash",          "Backspace",
                                    "CapsLock",       "Enter",
                                    "Space",          "Tab",
                                    "Delete",         "End",
                                    "Home",           "Insert",
                                    "PageDown",       "PageUp",
                                    "PrintScreen",    "ScrollLock",
                                    "ArrowDown",      "ArrowLeft",
                                    "ArrowRight",     "ArrowUp",
                                    "NumLock",        "NumpadAdd",
                                    "NumpadDecimal",  "NumpadDivide",
                                    "NumpadEnter",    "NumpadEqual",
                                    "NumpadMultiply", "NumpadSubtract",
                                    "Escape",         "AudioVolumeDown",
                                    "AudioVolumeUp",  "AudioVolumeMute",
                                    "MediaPlayPause", "MediaStop",
                                    "MediaTrackNext", "MediaTrackPrevious"};
  for (char c = 'A'; c <= 'Z'; ++c) codes.push_back(std::string("Key") + c);
  for (char c = '0'; c <= '9'; ++c) {
    codes.push_back(std::string("Digit") + c);
    codes.push_back(std::string("Numpad") + c);
  }
  for (int n = 1; n <= 24; ++n) codes.push_back("F" + std::to_string(n));
  return codes;
}

TEST(GtkAccelerator, EveryParsedKeyHasAGtkKey) {
  for (const auto& code : every_code()) {
    // Putting all four modifiers before every key also checks that the full modifier set is
    // accepted with each key.
    auto parsed = parse_accelerator("Control+Alt+Shift+Super+" + code);
    ASSERT_TRUE(parsed) << code << ": " << parsed.error();
    // The parsed key keeps the code exactly as given, so the GTK mapping below sees the same name.
    EXPECT_EQ(parsed->key, code);
    unsigned key = 0, mods = 0;
    // gtk_accelerator reports success through its return value and writes the key value and the
    // modifier mask into the two out-parameters.
    EXPECT_TRUE(host::gtk_accelerator(*parsed, key, mods)) << code;
    EXPECT_NE(key, 0u) << code;
    // Alt is expected as GDK_MOD1_MASK; the other three modifiers keep their own GDK masks.
    EXPECT_EQ(mods, unsigned(GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SHIFT_MASK | GDK_SUPER_MASK)) << code;
  }
}

TEST(GtkAccelerator, KeysAndModifiersAsGtkMeansThem) {
  struct Case {
    const char* text;
    unsigned key;
    unsigned mods;
  };
  // Letter codes map to lower-case key values, Digit codes to the main-row digits, Numpad digits
  // to keypad values, and a key with no modifier gives a zero mask.
  const Case cases[] = {
      {"Control+KeyT", GDK_KEY_t, GDK_CONTROL_MASK},
      {"Shift+F5", GDK_KEY_F5, GDK_SHIFT_MASK},
      {"F24", GDK_KEY_F24, 0},
      {"Control+Digit0", GDK_KEY_0, GDK_CONTROL_MASK},
      {"Alt+Super+KeyF", GDK_KEY_f, GDK_MOD1_MASK | GDK_SUPER_MASK},
      {"Control+PageDown", GDK_KEY_Page_Down, GDK_CONTROL_MASK},
      {"Control+Equal", GDK_KEY_equal, GDK_CONTROL_MASK},
      {"Control+Numpad7", GDK_KEY_KP_7, GDK_CONTROL_MASK},
  };
  for (const auto& c : cases) {
    auto parsed = parse_accelerator(c.text);
    ASSERT_TRUE(parsed) << c.text;
    unsigned key = 0, mods = 0;
    // ASSERT here because a refused mapping would leave key and mods at their zero start values
    // and make the next two checks misleading.
    ASSERT_TRUE(host::gtk_accelerator(*parsed, key, mods)) << c.text;
    EXPECT_EQ(key, c.key) << c.text;
    EXPECT_EQ(mods, c.mods) << c.text;
  }
}

}  // namespace
}  // namespace quorlix::menu
