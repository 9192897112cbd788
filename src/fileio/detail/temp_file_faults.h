// File: detail/temp_file_faults.h
// A seam for tests: make one step of writing or renaming a temporary file fail as a disk
// would (ENOSPC, EIO...). Private to the engine and its tests.
#pragma once

#include <functional>
#include <string>

namespace quorlix::fileio::detail {

enum class TempFileStep { Create, Write, Sync, Permissions, Rename };

// Called before each step with the temporary file's path; a non-zero error number fails the
// step with it. Tests install one around a save and remove it (nullptr) afterwards; it is read
// under a lock, so saves on other threads see either the old or the new hook.
using TempFileFault = std::function<int(TempFileStep step, const std::string& temp_path)>;
void set_temp_file_fault(TempFileFault hook);
[[nodiscard]] int temp_file_fault(TempFileStep step, const std::string& temp_path);

}  // namespace quorlix::fileio::detail
