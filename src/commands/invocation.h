// What a command body receives: the host (the application handle), the call, and readers for
// its page arguments and its host-supplied arguments. Bodies read their arguments in the
// documented order and stop at the first that fails.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "commands/args.h"
#include "host/host.h"

namespace quorlix::commands {

struct Invocation {
  host::Host& host;
  const host::CommandCall& call;
  Args args;

  Invocation(host::Host& h, const host::CommandCall& c) : host(h), call(c), args(c.command, c.payload) {}

  // A registered state, handed to the command under `field` (the name used in the error text).
  template <class T>
  Result<std::shared_ptr<T>> state(std::string_view field) const {
    if (auto s = host.state<T>()) return s;
    return std::unexpected("state not managed for field `" + std::string(field) + "` on command `" + call.command +
                           "`. You must call `.manage()` before using this command");
  }

  // The label of the calling window; it must be a window with its own web view.
  [[nodiscard]] Result<std::string> calling_window() const {
    if (host.has_window(call.window)) return call.window;
    return std::unexpected(std::string("current webview is not a WebviewWindow"));
  }
};

}  // namespace quorlix::commands
