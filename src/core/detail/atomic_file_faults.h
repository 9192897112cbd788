// A seam for tests: make one step of an atomic write fail as a disk would (ENOSPC, EIO...).
// Private to the program's writers and their tests.
#pragma once

#include <functional>
#include <string>

#include "core/atomic_file.h"

namespace quorlix::detail {

// Called before each step with the temporary file's path; a non-zero error number fails the
// step with it. Tests install one around a write and remove it (nullptr) afterwards; it is read
// under a lock, so writes on other threads see either the old or the new hook.
using AtomicFileFault = std::function<int(AtomicFileStep step, const std::string& temp_path)>;
void set_atomic_file_fault(AtomicFileFault hook);
[[nodiscard]] int atomic_file_fault(AtomicFileStep step, const std::string& temp_path);

}  // namespace quorlix::detail
