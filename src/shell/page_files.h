// The editor page's files, compiled into the program brotli-compressed, and the page scheme's
// rules for turning a request URL into one of them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorlix::page_files {

// The decompressed bytes of the file stored under `key` ("/index.html", "/assets/x-1234abcd.js"),
// or nothing when no file has that key. Keys match byte for byte. Thread-safe; no cache.
[[nodiscard]] std::optional<std::string> lookup(std::string_view key);

// Every stored key, in byte order.
[[nodiscard]] std::vector<std::string> keys();

struct Served {
  std::string key;  // the file that answered
  std::string content_type;
  std::string body;
};

// Serves a page-scheme request: drops scheme and host, the query and fragment, one trailing
// "/", percent-decodes, then tries the path, path + ".html", path + "/index.html" and last
// "/index.html". Nothing when even index.html is missing.
[[nodiscard]] std::optional<Served> serve(std::string_view url);

[[nodiscard]] std::string content_type_for(std::string_view path);

}  // namespace quorlix::page_files
