/*
 * Finds the user's home folder, trying HOME, then the password database, then /tmp, and builds the
 * program's data folder path under it.
 */
#include "host/app_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "core/utf8.h"

namespace quorlix::host {

namespace {
std::string password_home() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when there is no fixed limit, and then 16384 bytes are used instead.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r reports a missing entry as success with `found` null, so both the return value and
  // `found` are checked.
  if (::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_dir) return {};
  std::string home = found->pw_dir;
  return is_valid_utf8(home) ? home : std::string();
}
}  // namespace

std::string home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home && is_valid_utf8(home)) return home;
  if (auto home = password_home(); !home.empty()) return home;
  return "/tmp";
}

std::string app_data_dir() {
  std::string home = home_dir();
  if (!home.ends_with('/')) home += '/';
  return home + "Library/Application Support/Quorlix";
}

}  // namespace quorlix::host
