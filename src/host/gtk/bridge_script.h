// The script injected at document start into editor windows: the page's only way to the host.
#pragma once
#include <string>
#include <string_view>

namespace quorlix::host {
// The bridge for one window; the label and key are inserted JSON-escaped.
[[nodiscard]] std::string bridge_script(std::string_view label, std::string_view key);

// The function the host hands every callback to the page through, called with two arguments:
// `callback` (the number the page gave it) and `payload` (the JSON text of what it is handed).
[[nodiscard]] std::string_view deliver_function_body();
}  // namespace quorlix::host
