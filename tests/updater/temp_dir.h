// A scratch folder per test, removed afterwards.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace quorlix::updater::testing {

class TempDir {
 public:
  // A new folder every time, never one a killed run left under a process number used again.
  TempDir() {
    // mkdtemp replaces the six X's in place, so the pattern is built in path_ first and its buffer
    // is passed.
    path_ = (std::filesystem::temp_directory_path() / "qx-updater-XXXXXX").string();
    // A failure is turned into a filesystem_error from errno, so no test runs without its folder.
    if (::mkdtemp(path_.data()) == nullptr)
      throw std::filesystem::filesystem_error("mkdtemp", path_, std::error_code(errno, std::generic_category()));
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ec);
  }
  // Not copyable, so only one object ever removes the folder.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const {
    // Missing parent folders are created first, so nested names work.
    std::filesystem::create_directories(std::filesystem::path(file(name)).parent_path());
    std::ofstream(file(name), std::ios::binary) << bytes;
  }
  [[nodiscard]] std::string read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  // symlink_status does not follow links, so a dangling link still counts as existing.
  [[nodiscard]] bool exists(const std::string& name) const { return std::filesystem::exists(std::filesystem::symlink_status(file(name))); }

 private:
  std::string path_;
};

}  // namespace quorlix::updater::testing
