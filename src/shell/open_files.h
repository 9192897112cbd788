// Files handed to the program from outside (command line, the system's open requests):
// classifying a path into an OpenItem, and handing items to the pages. A page that is ready
// calls take_pending_open_files, which makes its window a listener and gives it the queue;
// later items go to a listening window as "open-files", preferably to one already showing
// the file. Main thread, except the pure helpers.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/host.h"
#include "shell/state.h"

namespace quorlix::shell {

// Collapses repeated "/", drops "." parts (but a leading one of a relative path) and a
// trailing "/"; ".." stays, and no link is read.
[[nodiscard]] std::string normalize_lexically(std::string_view path);
// None for "/" and the empty path; the empty path for a bare name.
[[nodiscard]] std::optional<std::string> lexical_parent(std::string_view normalized);

// Never fails: a path that cannot be examined is a file, and its page reports the problem.
[[nodiscard]] OpenItem classify_open_path(const std::string& path);

struct OpenItemGroup {
  std::string label;
  std::vector<OpenItem> items;
};
// Which listener gets which items: the default target is the focused listener, else `main`,
// else the smallest label; a file goes to a window whose tabs show it. Groups of other
// windows come in the order of their first item, the default's last. `listeners` must not be
// empty. Pure apart from the file checks of fileio::same_file_path.
[[nodiscard]] std::vector<OpenItemGroup> route_open_items(std::vector<OpenItem> items, const std::set<std::string>& listeners,
                                                          const std::optional<std::string>& focused,
                                                          const std::unordered_map<std::string, std::vector<std::string>>& tabs);

// Queues the items while no page listens (opening a window once the program runs without
// any), else sends each group to its window after unminimising and focusing it.
void deliver_open_items(host::Host& host, std::vector<OpenItem> items);

// Registers `label` as a listener and takes the whole queue.
[[nodiscard]] std::vector<OpenItem> take_pending_open_files(OpenFilesInbox& inbox, const std::string& label);

}  // namespace quorlix::shell
