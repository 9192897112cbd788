/*
 * Checks that parse_accelerator accepts the binding texts the page sends, in their aliases and
 * spellings, that accelerator_text writes each one back in a single canonical form, and that
 * malformed texts are refused.
 */
#include <gtest/gtest.h>

#include "menu/menu.h"

namespace quorlix::menu {
namespace {

TEST(ParseAccelerator, AcceptsThePagesBindingTexts) {
  // Modifier names are case-insensitive and have aliases: CmdOrCtrl and CommandOrControl become
  // Control, Cmd becomes Super, Option becomes Alt. Blanks around "+" are allowed, and symbols and
  // short names map to codes such as Equal, Minus, Escape and ArrowUp.
  const std::pair<std::string, std::string> cases[] = {
      {"CmdOrCtrl+Q", "Control+KeyQ"},
      {"CommandOrControl+Shift+KeyF", "Control+Shift+KeyF"},
      {"cmdorctrl+alt+f", "Control+Alt+KeyF"},
      {"Ctrl+=", "Control+Equal"},
      {"Control+Minus", "Control+Minus"},
      {"Ctrl+-", "Control+Minus"},
      {"Alt+F4", "Alt+F4"},
      {"Shift+F24", "Shift+F24"},
      {"Super+Digit1", "Super+Digit1"},
      {"Cmd+1", "Super+Digit1"},
      {"Option+ArrowUp", "Alt+ArrowUp"},
      {"Ctrl+Up", "Control+ArrowUp"},
      {"Ctrl + Shift + Enter", "Control+Shift+Enter"},
      {"Ctrl+Esc", "Control+Escape"},
      {"Ctrl+Comma", "Control+Comma"},
      {"Ctrl+/", "Control+Slash"},
      {"Ctrl+Space", "Control+Space"},
      {"Ctrl+Numpad5", "Control+Numpad5"},
      {"F5", "F5"},
  };
  for (const auto& [text, canonical] : cases) {
    auto parsed = parse_accelerator(text);
    // ASSERT ends the test at a failed parse, so the empty result is never dereferenced.
    ASSERT_TRUE(parsed) << text << ": " << parsed.error();
    EXPECT_EQ(accelerator_text(*parsed), canonical) << text;
  }
}

TEST(ParseAccelerator, RejectsWhatIsNoAccelerator) {
  // Refused: empty parts, a modifier without a key, two keys, a key before a modifier, unknown
  // modifiers, function keys outside F1 to F24, and unknown codes.
  for (const char* text :
       {"", "Ctrl+", "+Q", "Ctrl++", "Ctrl+Shift", "Ctrl+Q+W", "Q+Ctrl", "Hyper+Q", "Ctrl+F25", "Ctrl+F0", "Ctrl+KeyAB", "Ctrl+Bogus"}) {
    EXPECT_FALSE(parse_accelerator(text)) << text;
  }
}

}  // namespace
}  // namespace quorlix::menu
