#include "commands/command_table.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace quorlix::commands {

namespace {
// Serial calls dispatched and not yet started, across every host of the process.
std::atomic<std::size_t> serial_calls_waiting{0};

void run_and_answer(host::Host& host, const host::CommandCall& call, CommandBody body) {
  Invocation inv(host, call);
  Result<Json> result;
  try {
    result = body(inv);
  } catch (const std::exception& e) {
    // Exceptions never cross the bridge: a body that threw answers with its message.
    result = std::unexpected(std::string(e.what()));
  }
  call.reply.resolve(std::move(result));
}
}  // namespace

void CommandTable::add(std::string_view name, RunKind run, CommandBody body) {
  if (find(name)) {
    std::fprintf(stderr, "quorlix: the command %.*s is in the table twice\n", static_cast<int>(name.size()), name.data());
    std::abort();
  }
  entries_.push_back({name, run, body});
}

const CommandEntry* CommandTable::find(std::string_view name) const {
  for (const auto& e : entries_)
    if (e.name == name) return &e;
  return nullptr;
}

bool serial_call_waiting() { return serial_calls_waiting.load() > 0; }

bool dispatch_command(const CommandTable& table, host::Host& host, host::CommandCall& call) {
  const CommandEntry* entry = table.find(call.command);
  if (!entry) return false;
  if (entry->run == RunKind::Main) {
    run_and_answer(host, call, entry->body);
    return true;
  }
  // The whole call moves into the task; its arguments are read on the worker thread.
  auto task = [&host, call = std::move(call), body = entry->body] { run_and_answer(host, call, body); };
  if (entry->run == RunKind::LongTask)
    host.runtime().spawn_long(std::move(task));
  else if (entry->run == RunKind::Serial) {
    serial_calls_waiting.fetch_add(1);
    host.runtime().spawn_serial([task = std::move(task)] {
      serial_calls_waiting.fetch_sub(1);
      task();
    });
  } else
    host.runtime().spawn(std::move(task));
  return true;
}

}  // namespace quorlix::commands
