#include "fileio/file_stamp.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace quorlix::fileio {

FileStamp stamp_of_stat(const struct stat& st) {
  FileStamp stamp;
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  stamp.inode = static_cast<std::uint64_t>(st.st_ino);
  if (st.st_mtim.tv_nsec >= 0 && st.st_mtim.tv_nsec < 1'000'000'000)
    stamp.modified = FileTime{static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
  return stamp;
}

Result<FileStamp, int> stamp_of_path(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(errno);
  return stamp_of_stat(st);
}

std::string stamp_text(const FileStamp& stamp) {
  char time[48] = "none";
  if (stamp.modified) {
    const auto [s, ns] = *stamp.modified;
    if (s >= 0) {
      std::snprintf(time, sizeof time, "%" PRId64 ".%09" PRIu32, s, ns);
    } else {
      // The distance back from 1970: seconds rounded down to -3 with 0.25 s on top is 2.75 s back.
      std::uint64_t back_s = static_cast<std::uint64_t>(-(s + 1));
      std::uint32_t back_ns = 1'000'000'000 - ns;
      if (ns == 0) {
        back_s += 1;
        back_ns = 0;
      }
      std::snprintf(time, sizeof time, "-%" PRIu64 ".%09" PRIu32, back_s, back_ns);
    }
  }
  return std::to_string(stamp.size) + ":" + time + ":" + std::to_string(stamp.inode);
}

}  // namespace quorlix::fileio
