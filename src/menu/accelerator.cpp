/*
 * Reads accelerator strings such as "CmdOrCtrl+Shift+S" into a host::Accelerator and writes one
 * back as text. parse_accelerator splits on '+', takes modifier words in any order and hands the
 * one remaining token to parse_key, which maps short and long spellings to a KeyboardEvent code;
 * accelerator_text writes the modifiers in a fixed order, followed by that code.
 */
#include <algorithm>
#include <cctype>

#include "menu/menu.h"

namespace quorlix::menu {

namespace {
std::string upper(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char keeps toupper defined for bytes above 127.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// A code with up to two upper-case short forms; an empty alias is never compared.
struct KeyName {
  std::string_view code;
  std::string_view alias1;
  std::string_view alias2;
};

// Codes whose short forms are not derivable from the code itself (upper-case spellings).
constexpr KeyName kKeys[] = {
    {"Backquote", "`", ""},
    {"Backslash", "\\", ""},
    {"BracketLeft", "[", ""},
    {"BracketRight", "]", ""},
    {"Comma", ",", ""},
    {"Equal", "=", ""},
    {"Minus", "-", ""},
    {"Period", ".", ""},
    {"Quote", "'", ""},
    {"Semicolon", ";", ""},
    {"Slash", "/", ""},
    {"Backspace", "", ""},
    {"CapsLock", "", ""},
    {"Enter", "RETURN", ""},
    {"Space", " ", ""},
    {"Tab", "", ""},
    {"Delete", "DEL", ""},
    {"End", "", ""},
    {"Home", "", ""},
    {"Insert", "", ""},
    {"PageDown", "", ""},
    {"PageUp", "", ""},
    {"PrintScreen", "", ""},
    {"ScrollLock", "", ""},
    {"ArrowDown", "DOWN", ""},
    {"ArrowLeft", "LEFT", ""},
    {"ArrowRight", "RIGHT", ""},
    {"ArrowUp", "UP", ""},
    {"NumLock", "", ""},
    {"NumpadAdd", "NUMADD", "NUMPADPLUS"},
    {"NumpadDecimal", "NUMDECIMAL", ""},
    {"NumpadDivide", "NUMDIVIDE", ""},
    {"NumpadEnter", "NUMENTER", ""},
    {"NumpadEqual", "NUMEQUAL", ""},
    {"NumpadMultiply", "NUMMULTIPLY", ""},
    {"NumpadSubtract", "NUMSUBTRACT", ""},
    {"Escape", "ESC", ""},
    {"AudioVolumeDown", "VOLUMEDOWN", ""},
    {"AudioVolumeUp", "VOLUMEUP", ""},
    {"AudioVolumeMute", "VOLUMEMUTE", ""},
    {"MediaPlayPause", "", ""},
    {"MediaStop", "", ""},
    {"MediaTrackNext", "", ""},
    {"MediaTrackPrevious", "", ""},
};

std::optional<std::string> parse_key(std::string_view token) {
  const std::string u = upper(token);
  // Letters and digits: "q", "KeyQ" and "KEYQ" all give "KeyQ"; "7" and "Digit7" give "Digit7".
  if (u.size() == 1 && u[0] >= 'A' && u[0] <= 'Z') return "Key" + u;
  if (u.size() == 4 && u.starts_with("KEY") && u[3] >= 'A' && u[3] <= 'Z') return "Key" + u.substr(3);
  if (u.size() == 1 && u[0] >= '0' && u[0] <= '9') return "Digit" + u;
  if (u.size() == 6 && u.starts_with("DIGIT") && u[5] >= '0' && u[5] <= '9') return "Digit" + u.substr(5);
  for (std::string_view prefix : {"NUMPAD", "NUM"}) {
    // One trailing digit after NUMPAD or NUM: "num5" gives "Numpad5".
    if (u.size() == prefix.size() + 1 && u.starts_with(prefix) && u.back() >= '0' && u.back() <= '9')
      return "Numpad" + u.substr(prefix.size());
  }
  // F with one or two digits, kept only for 1 to 24: "F05" gives "F5", while "F0" and "F25" fall
  // through to the table and find nothing.
  if (u.size() >= 2 && u.size() <= 3 && u[0] == 'F' && std::all_of(u.begin() + 1, u.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    int n = std::stoi(u.substr(1));
    if (n >= 1 && n <= 24) return "F" + std::to_string(n);
  }
  for (const auto& k : kKeys) {
    // The code itself matches in any case, as in "arrowup"; aliases are compared with the
    // upper-cased token.
    if (u == upper(k.code) || (!k.alias1.empty() && u == k.alias1) || (!k.alias2.empty() && u == k.alias2)) return std::string(k.code);
  }
  return std::nullopt;
}
}  // namespace

Result<host::Accelerator> parse_accelerator(std::string_view text) {
  host::Accelerator acc;
  bool have_key = false;
  std::size_t pos = 0;
  // The <= makes a trailing '+' yield one more, empty token, so "Ctrl+" fails on it.
  while (pos <= text.size()) {
    auto next = std::min(text.find('+', pos), text.size());
    auto raw = text.substr(pos, next - pos);
    pos = next + 1;
    // " " alone is the space key; anything else is read without its surrounding blanks.
    auto token = raw == " " ? raw : trim(raw);
    if (token.empty()) return std::unexpected("unexpected empty token while parsing accelerator: \"" + quoted_input(text) + "\"");
    // Any token after the key fails, modifiers included: "A+Shift" is refused.
    if (have_key) return std::unexpected("unexpected accelerator string format: \"" + quoted_input(text) + "\", a key must come last");
    const std::string u = upper(token);
    if (u == "OPTION" || u == "ALT") {
      acc.alt = true;
    } else if (u == "CONTROL" || u == "CTRL") {
      acc.control = true;
    } else if (u == "COMMAND" || u == "CMD" || u == "SUPER" || u == "META") {
      acc.super = true;
    } else if (u == "SHIFT") {
      acc.shift = true;
    } else if (u == "COMMANDORCONTROL" || u == "COMMANDORCTRL" || u == "CMDORCTRL" || u == "CMDORCONTROL") {
      acc.control = true;
    } else if (auto key = parse_key(token)) {
      acc.key = *key;
      have_key = true;
    } else {
      return std::unexpected("couldn't recognize \"" + quoted_input(token) + "\" as a valid key for accelerator");
    }
  }
  // Modifiers alone, as in "Ctrl+Shift", have no key and fail.
  if (!have_key) return std::unexpected("accelerator \"" + quoted_input(text) + "\" has no key");
  return acc;
}

std::string accelerator_text(const host::Accelerator& a) {
  std::string out;
  // The order is fixed whatever the input order: "Shift+Ctrl+q" comes back as
  // "Control+Shift+KeyQ", which parses to the same Accelerator.
  if (a.control) out += "Control+";
  if (a.alt) out += "Alt+";
  if (a.shift) out += "Shift+";
  if (a.super) out += "Super+";
  return out + a.key;
}

}  // namespace quorlix::menu
