// The file this process runs from, as the kernel names it: the start of every path the program
// finds beside itself (its helpers, its install tree, the program to relaunch).
#pragma once

#include <string>

namespace quorlix {

// The absolute path of the running executable, or "" when the system cannot name it.
[[nodiscard]] std::string own_executable_path();

}  // namespace quorlix
