// File: open_files.h
// Files handed to the program from outside (command line, the system's open requests):
// classifying a path into an OpenItem and delivering items to a window.
#pragma once

#include <string>
#include <vector>

#include "host/host.h"
#include "lib/state.h"

namespace quorlix::shell {

[[nodiscard]] OpenItem classify_open_path(const std::string& path);
void deliver_open_items(host::Host& host, std::vector<OpenItem> items);
[[nodiscard]] Json open_item_json(const OpenItem& item);

}  // namespace quorlix::shell
