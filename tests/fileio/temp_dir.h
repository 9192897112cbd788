// A scratch folder per test, removed afterwards, and file writers for fixtures.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace quorlix::fileio::testing {

class TempDir {
 public:
  // A new folder every time: a name made from the process number could be one a killed run left
  // behind, fixtures and all, under a process number now used again.
  explicit TempDir(const std::filesystem::path& parent = std::filesystem::temp_directory_path()) {
    std::string name = (parent / "qx-fileio-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr)
      throw std::filesystem::filesystem_error("mkdtemp", name, std::error_code(errno, std::generic_category()));
    path_ = name;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] std::string file(const std::string& name) const { return (path_ / name).string(); }
  std::string write(const std::string& name, const std::string& bytes) const {
    auto p = file(name);
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets the file's times to a day long past, as for a file opened long after it was written, so
// that a change made within the same clock tick as the fixture still shows in its time.
inline void age_file(const std::string& path) {
  const struct timespec past[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), past, 0);
}

// Writes `bytes` over the start of the file, as another program editing it in place does: the
// same inode, nothing truncated; with `truncate`, emptied first (`> file`, then the new text).
inline bool rewrite_file(const std::string& path, const std::string& bytes, bool truncate) {
  const int fd = ::open(path.c_str(), O_WRONLY | (truncate ? O_TRUNC : 0));
  if (fd < 0) return false;
  const bool written = ::pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
  return ::close(fd) == 0 && written;
}

}  // namespace quorlix::fileio::testing
