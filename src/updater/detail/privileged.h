// Installing into a tree this process may not change: pkexec runs the tree's own install helper
// (libexec/quorlix-install-helper) as the administrator, with a fixed argument list and no
// shell:  pkexec <helper> install <package file> <signature file>
// The files lie in a private temporary folder, removed afterwards. The helper reads them once,
// verifies the signature against its own key and installs (install_helper.h). Any thread;
// blocks until the helper ends, which may wait for the user's password.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quorlix::updater::detail {

inline constexpr const char* kHelperInTree = "libexec/quorlix-install-helper";
inline constexpr std::string_view kAuthenticationFailed = "Authentication failed or was cancelled";

// pkexec's own failures (126: the dialog was dismissed or the password refused; 127: not
// authorised) read kAuthenticationFailed; the helper's failure is its last line on standard
// error.
[[nodiscard]] Result<void> install_with_helper(const std::string& pkexec, const std::string& helper, std::span<const std::uint8_t> package,
                                               std::string_view signature_setting);

}  // namespace quorlix::updater::detail
