/*
 * Classifies a path given from outside by asking the file system: an existing path is a file or
 * folder, an absent one a new file when its parent directory exists, and missing otherwise. Only
 * new files get a mode and language, from the name alone; open_item_json writes those fields for
 * them only, and deliver_open_items appends items to the host's inbox.
 */
#include "lib/open_files.h"

#include <sys/stat.h>

#include "langdetect/langdetect.h"

namespace quorlix::shell {

namespace {
bool is_dir(const std::string& p) {
  struct stat st{};
  // stat follows symbolic links, so a link to a folder counts as a folder and a dangling link as
  // absent.
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool exists(const std::string& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0;
}
}  // namespace

OpenItem classify_open_path(const std::string& path) {
  OpenItem item;
  item.path = path;
  if (exists(path)) {
    item.kind = is_dir(path) ? OpenItem::Kind::Folder : OpenItem::Kind::File;
    return item;
  }
  auto slash = path.rfind('/');
  // No slash means the current directory; "/new.txt" has "/" as parent and "a/b.txt" has "a".
  std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  item.kind = is_dir(parent) ? OpenItem::Kind::NewFile : OpenItem::Kind::Missing;
  if (item.kind == OpenItem::Kind::NewFile) {
    // Nothing is on disk yet, so the name alone decides.
    const auto name = langdetect::file_name_component(path).value_or(std::string());
    const auto detection = langdetect::detect_file_language(name, std::nullopt);
    item.mode = langdetect::editor_mode_for_file(name, detection);
    item.language = detection.language;
  }
  return item;
}

Json open_item_json(const OpenItem& item) {
  Json j = Json::object();
  switch (item.kind) {
    case OpenItem::Kind::File: j["kind"] = "file"; break;
    case OpenItem::Kind::NewFile: j["kind"] = "newFile"; break;
    case OpenItem::Kind::Folder: j["kind"] = "folder"; break;
    case OpenItem::Kind::Missing: j["kind"] = "missing"; break;
  }
  j["path"] = item.path;
  if (item.kind == OpenItem::Kind::NewFile) {
    j["mode"] = item.mode;
    j["language"] = item.language;
    j["baseline"] = Json{{"stamp", item.baseline.stamp}, {"lossy", item.baseline.lossy}};
  }
  return j;
}

void deliver_open_items(host::Host& host, std::vector<OpenItem> items) {
  if (items.empty()) return;
  auto inbox = host.state<OpenFilesInbox>();
  // When the lock yields nothing, the items are dropped.
  if (auto lists = inbox->lists.lock()) {
    for (auto& item : items) (*lists)->pending.push_back(std::move(item));
  }
}

}  // namespace quorlix::shell
