// The program's limit of open descriptors. A desktop session's usual soft limit (1024) lies far
// below its hard limit, and an editor that holds documents open meets it; so, as long-running
// programs that hold files open do, the program raises it to the hard limit at start. A child it
// starts gets the limit the program started with, as it would have had without the raise (a
// program that uses select(), say, counts on descriptors below 1024).
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace quorlix {

// Raises the soft limit to the hard limit (within the system's most per process), remembering
// the soft limit the program started with. Once, at start; any thread (the limit is the
// process's). Nothing when the limit cannot be read or set: the program runs as it was started.
void raise_descriptor_limit();
// The soft limit the program started with, or the current one when it never raised it.
[[nodiscard]] std::uint64_t starting_descriptor_limit();
// The current soft limit. Any thread.
[[nodiscard]] std::uint64_t descriptor_limit();
// Gives a child just started the soft limit the program started with (its hard limit stays).
// Call right after the child was spawned, before anything is sent to it; 0 is this process, when
// it ends by starting another in its place. False when the system refuses (a set-user-ID child
// such as pkexec, which is not ours to change) or the child is gone.
bool give_starting_descriptor_limit(pid_t child);

}  // namespace quorlix
