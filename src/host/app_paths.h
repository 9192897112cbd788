// Where the program keeps its own files. Any thread.
#pragma once

#include <string>

namespace quorlix::host {

// The user's home folder: HOME when it is set, non-empty and valid UTF-8; otherwise the home
// of the user's password-database entry (a shared folder such as /tmp would expose the
// session's file paths to other users); /tmp only when neither is available.
[[nodiscard]] std::string home_dir();

// home_dir() joined with "Library/Application Support/Quorlix". Creates nothing.
[[nodiscard]] std::string app_data_dir();

}  // namespace quorlix::host
