// The shell's commands: opening windows, the files handed to the program from outside, and the
// menu bar kept in step with the page's settings. The windows, the open items and the menu sit
// above this layer, so the commands reach them through ports that start-up registers as host
// state; the records the ports speak are defined here.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/command_table.h"
#include "fileio/file_stamp.h"

namespace quorlix::commands {

// A file handed to the program from outside, tagged by kind.
struct OpenItem {
  enum class Kind { File, NewFile, Folder, Missing };
  Kind kind = Kind::File;
  std::string path;
  // NewFile only:
  std::string mode;
  std::string language;
  fileio::DocumentBaseline baseline{"absent", false};
};

// {kind, path} and, for a new file, {mode, language, baseline}.
[[nodiscard]] Json open_item_json(const OpenItem& item);
// The payload of "open-files" and the answer of take_pending_open_files.
[[nodiscard]] Json serialize_open_items(const std::vector<OpenItem>& items);

// The shell's windows and open items, registered as host state at start-up. Main thread.
struct ShellPort {
  // Opens a further editor window (restoring session window `restore_index`); gives its label.
  std::function<Result<std::string>(host::Host& host, std::optional<std::uint64_t> restore_index)> open_window;
  // Makes `label` a listener for "open-files" and gives it the queue.
  std::function<std::vector<OpenItem>(const std::string& label)> take_pending_open_files;
  // The quit was cancelled: the program goes on, and the states of windows closed meanwhile go.
  std::function<void(host::Host& host)> cancel_quit;
  // Marks the program as quitting and asks every web-view window to close, ignoring failures;
  // each page may still hold its own close.
  std::function<void(host::Host& host)> quit_all;
};

// A menu item id and its accelerator text (null: none).
using AcceleratorChoice = std::pair<std::string, std::optional<std::string>>;

// The menu bar, registered as host state at start-up. Main thread.
struct MenuPort {
  // Answers the ids whose accelerator text did not parse.
  std::function<Result<std::vector<std::string>>(host::Host& host, const std::vector<AcceleratorChoice>& accelerators)> set_accelerators;
  std::function<Result<void>(host::Host& host, std::string_view theme)> sync_theme;
  std::function<Result<void>(host::Host& host, bool word_wrap, bool ruler, std::uint32_t ruler_column)> sync_view;
};

void register_shell(CommandTable& table);

Result<Json> cmd_open_new_window(Invocation& inv);
Result<Json> cmd_take_pending_open_files(Invocation& inv);
Result<Json> cmd_set_menu_accelerators(Invocation& inv);
Result<Json> cmd_sync_theme_menu(Invocation& inv);
Result<Json> cmd_sync_view_menu(Invocation& inv);

}  // namespace quorlix::commands
