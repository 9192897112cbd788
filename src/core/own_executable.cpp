/*
 * Reads the kernel's /proc/self/exe link; readlink writes no terminator, so its returned length
 * sizes the string.
 */
#include "core/own_executable.h"

#include <unistd.h>

#include <climits>

namespace quorlix {

std::string own_executable_path() {
  char buf[PATH_MAX];
  auto n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace quorlix
