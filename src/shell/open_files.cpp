/*
 * Turns paths handed in from outside into OpenItems and delivers them to the pages' windows.
 * classify_open_path normalizes a path without reading links, and stat then decides whether it is
 * a folder, a file, a new file or missing. deliver_open_items either queues items in the
 * OpenFilesInbox while no window listens, or splits them with route_open_items and emits each
 * group as "open-files". take_pending_open_files registers a listener and empties the queue under
 * the same lock, so each item is either queued before the swap or routed after it.
 */
#include "shell/open_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>

#include "core/utf8.h"
#include "fileio/document_registry.h"
#include "langdetect/langdetect.h"
#include "shell/session.h"
#include "shell/windows.h"

namespace quorlix::shell {

namespace {
enum class Examined { Folder, Other, Absent, Unreadable };

// Follows symbolic links, so a dangling link reads as absent.
Examined examine(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? Examined::Folder : Examined::Other;
  return errno == ENOENT ? Examined::Absent : Examined::Unreadable;
}
}  // namespace

// Walks the parts between slashes; pos <= size lets the part after the last "/" be visited.
// Example: "/a//./b/" gives the parts "", "a", "", ".", "b", "" and yields "/a/b". "./x/../y"
// keeps both the leading "." and the "..". "/" and "" come back unchanged.
std::string normalize_lexically(std::string_view path) {
  const bool absolute = path.starts_with('/');
  std::string out = absolute ? "/" : "";
  std::size_t pos = 0;
  while (pos <= path.size()) {
    auto next = std::min(path.find('/', pos), path.size());
    auto part = path.substr(pos, next - pos);
    // Empty parts and "." go, except a "." that begins a relative path; ".." stays as it is.
    bool keep = !part.empty() && (part != "." || (pos == 0 && !absolute));
    pos = next + 1;
    if (!keep) continue;
    if (!out.empty() && !out.ends_with('/')) out += '/';
    out += part;
  }
  return out;
}

// Expects normalize_lexically's output: "/a" gives "/", "a/b" gives "a", and "a" gives the empty
// path.
std::optional<std::string> lexical_parent(std::string_view normalized) {
  if (normalized.empty() || normalized == "/") return std::nullopt;
  auto slash = normalized.rfind('/');
  if (slash == std::string_view::npos) return std::string();  // a bare name's parent is the empty path
  if (slash == 0) return std::string("/");
  return std::string(normalized.substr(0, slash));
}

// stat alone decides for an existing path, and a path stat cannot read still counts as a file. An
// absent path becomes a NewFile only when its lexical parent is an existing folder. Otherwise it
// is Missing.
OpenItem classify_open_path(const std::string& path) {
  const std::string normalized = normalize_lexically(path);
  OpenItem item;
  item.path = utf8_lossy(normalized);
  switch (examine(normalized)) {
    case Examined::Folder: item.kind = OpenItem::Kind::Folder; return item;
    case Examined::Other:
    case Examined::Unreadable: item.kind = OpenItem::Kind::File; return item;
    case Examined::Absent: break;
  }
  auto parent = lexical_parent(normalized);
  if (!parent || examine(*parent) != Examined::Folder) {
    item.kind = OpenItem::Kind::Missing;
    return item;
  }
  item.kind = OpenItem::Kind::NewFile;
  // Nothing is on disk yet, so the name alone decides.
  const auto name = langdetect::file_name_component(normalized).value_or(std::string());
  const auto detection = langdetect::detect_file_language(name, std::nullopt);
  item.mode = langdetect::editor_mode_for_file(name, detection);
  item.language = detection.language;
  item.baseline = fileio::DocumentBaseline{"absent", false};
  return item;
}

// When neither the focused window nor main listens, it dereferences listeners.begin(), so the set
// must not be empty; std::set order makes that the smallest label. Example: with listeners {main,
// window-2, window-3}, focus on window-3 and a file shown only in window-2's tabs, the file goes
// to window-2. A folder stays with window-3, and the result is [window-2 group, window-3 group].
std::vector<OpenItemGroup> route_open_items(std::vector<OpenItem> items, const std::set<std::string>& listeners,
                                            const std::optional<std::string>& focused,
                                            const std::unordered_map<std::string, std::vector<std::string>>& tabs) {
  std::string target;
  if (focused && listeners.contains(*focused))
    target = *focused;
  else if (listeners.contains("main"))
    target = "main";
  else
    target = *listeners.begin();

  auto shows = [&](const std::string& label, const std::string& path) {
    auto it = tabs.find(label);
    if (it == tabs.end()) return false;
    for (const auto& tab_path : it->second)
      if (fileio::same_file_path(tab_path, path)) return true;
    return false;
  };

  std::vector<OpenItemGroup> others;  // in the order of their first item
  OpenItemGroup fallback{target, {}};
  for (auto& item : items) {
    std::string to = target;
    bool is_file = item.kind == OpenItem::Kind::File || item.kind == OpenItem::Kind::NewFile;
    // A file the target already shows stays there. Otherwise the first other listener in label
    // order whose tabs show it wins. Folders and missing paths never move.
    if (is_file && !shows(target, item.path)) {
      for (const auto& label : listeners) {
        if (label == target || !shows(label, item.path)) continue;
        to = label;
        break;
      }
    }
    if (to == target) {
      fallback.items.push_back(std::move(item));
      continue;
    }
    auto group = std::find_if(others.begin(), others.end(), [&](const auto& g) { return g.label == to; });
    if (group == others.end()) group = others.insert(others.end(), OpenItemGroup{to, {}});
    group->items.push_back(std::move(item));
  }
  if (!fallback.items.empty()) others.push_back(std::move(fallback));
  return others;
}

// Focus and tab paths are read before the inbox lock is taken, and events are emitted after it is
// released, so the lock covers only the queue and the listener set.
void deliver_open_items(host::Host& host, std::vector<OpenItem> items) {
  if (items.empty()) return;
  auto inbox = host.state<OpenFilesInbox>();
  auto state = host.state<WindowsState>();
  if (!inbox || !state) return;
  const auto focused = host.focused_window();
  const auto tabs = tab_path_snapshot(*state);

  std::vector<OpenItemGroup> groups;
  {
    // A poisoned inbox is used as it is: dropping the user's files would be worse.
    auto lists = inbox->lists.lock_anyway();
    if (lists->listeners.empty()) {
      for (auto& item : items) lists->pending.push_back(std::move(item));
    } else {
      groups = route_open_items(std::move(items), lists->listeners, focused, tabs);
    }
  }
  if (groups.empty()) {
    // Nobody listens. Before Ready, `main` is about to take the queue; later, a program left
    // without any window opens one whose page will.
    if (inbox->ready.load() && host.webview_labels().empty()) (void)create_editor_window(host, *state, std::nullopt);
    return;
  }
  for (auto& group : groups) {
    if (host.has_window(group.label)) {
      (void)host.unminimize(group.label);
      (void)host.focus(group.label);
    }
    host.emit_to(group.label, "open-files", commands::serialize_open_items(group.items));
  }
}

// Inserting the label and taking the queue under one lock leaves no gap for a delivery. An item is
// either in the queue taken here or routed to a listener set that already holds this label.
std::vector<OpenItem> take_pending_open_files(OpenFilesInbox& inbox, const std::string& label) {
  std::vector<OpenItem> taken;
  auto lists = inbox.lists.lock_anyway();
  lists->listeners.insert(label);
  taken.swap(lists->pending);
  return taken;
}

}  // namespace quorlix::shell
