// The command table and the dispatcher: which command runs on which thread, and how every
// accepted call is answered exactly once. The features fill the table at start-up
// (commands.h); the dispatcher only routes.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "commands/invocation.h"

namespace quorlix::commands {

enum class RunKind {
  Main,                 // runs on the main thread before the handler returns
  Task,                 // a task of the async run time; arguments read on the worker
  LongTask,             // a task that may hold its thread for long (a search through gigabytes, an
                        // export waiting on its view): on the run time's pool of long tasks, so that
                        // it never holds a worker that a Task (a save) waits for
  TaskWithBlockingJob,  // dispatched as a Task; its body hands its platform job to the run time's
                        // blocking pool and the worker waits for the job's answer
  Serial,               // a task on the run time's serial lane: it runs after every Serial call that came
                        // before it has finished, so such calls change their state in the order the
                        // page sent them (the parse states: a tab's forget never overtakes its parses)
};

using CommandBody = Result<Json> (*)(Invocation&);

struct CommandEntry {
  std::string_view name;
  RunKind run;
  CommandBody body;
};

class CommandTable {
 public:
  // Names are unique: adding one twice is a programming fault (it aborts).
  void add(std::string_view name, RunKind run, CommandBody body);
  // Matches the name byte for byte; nullptr for an unknown name.
  [[nodiscard]] const CommandEntry* find(std::string_view name) const;
  [[nodiscard]] std::span<const CommandEntry> entries() const { return entries_; }

 private:
  std::vector<CommandEntry> entries_;
};

// Whether a Serial call has come and not yet started. A Serial body whose work may be given up
// gives way to it, so that a call made while it runs waits for no more than that.
[[nodiscard]] bool serial_call_waiting();

// Runs a Main command now and moves any other into the run time (a LongTask to its pool of long
// tasks, a Serial one to its serial lane), where its arguments are read.
// Exceptions never cross the bridge: a body that throws answers with its message. False:
// unknown name, the call released unanswered.
bool dispatch_command(const CommandTable& table, host::Host& host, host::CommandCall& call);

}  // namespace quorlix::commands
