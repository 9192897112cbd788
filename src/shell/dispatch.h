// File: dispatch.h
// The command handler: the fixed table of the program's 28 commands, which thread each runs
// on, and how every accepted call is answered exactly once.
#pragma once

#include <span>
#include <string_view>

#include "shell/invocation.h"

namespace quorlix::shell {

enum class RunKind {
  Main,          // runs on the main thread before the handler returns
  Task,          // a task of the async run time; arguments read on the worker
  TaskBlocking,  // a task whose platform job runs on the blocking pool
};

using CommandBody = Result<Json> (*)(Invocation&);

struct CommandEntry {
  std::string_view name;
  RunKind run;
  CommandBody body;
};

[[nodiscard]] std::span<const CommandEntry> command_table();

// Matches the name byte for byte. False: unknown name, the call released unanswered.
bool dispatch_command(host::Host& host, host::CommandCall& call);

// The handler start-up installs on the host.
bool invoke_handler(host::Host& host, host::CommandCall& call);

}  // namespace quorlix::shell
