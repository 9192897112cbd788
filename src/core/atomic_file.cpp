#include "core/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>

#include "core/detail/atomic_file_faults.h"

namespace quorlix {

namespace detail {
namespace {
std::mutex g_fault_mutex;  // guards g_fault
AtomicFileFault g_fault;
}  // namespace

void set_atomic_file_fault(AtomicFileFault hook) {
  std::lock_guard lock(g_fault_mutex);
  g_fault = std::move(hook);
}

int atomic_file_fault(AtomicFileStep step, const std::string& temp_path) {
  AtomicFileFault hook;
  {
    std::lock_guard lock(g_fault_mutex);
    hook = g_fault;
  }
  return hook ? hook(step, temp_path) : 0;
}
}  // namespace detail

namespace {

int full_sync(int fd) {
#ifdef F_FULLFSYNC
  while (::fcntl(fd, F_FULLFSYNC) == -1) {
    if (errno != EINTR) return errno;
  }
  return 0;
#else
  while (::fsync(fd) == -1) {
    if (errno != EINTR) return errno;
  }
  return 0;
#endif
}

// The folder holding `path`, lexically ("." for a bare name).
std::string folder_of(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

std::expected<AtomicFile, int> AtomicFile::create(std::string temp_path, std::string target) {
  int err = detail::atomic_file_fault(AtomicFileStep::Create, temp_path);
  int fd = -1;
  if (err == 0) {
    fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kAtomicFileCreationMode);
    if (fd < 0) err = errno;
  }
  if (err != 0) return std::unexpected(err);
  return AtomicFile(std::move(temp_path), std::move(target), fd);
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : path_(std::move(other.path_)), target_(std::move(other.target_)), fd_(other.fd_), kept_(other.kept_) {
  other.fd_ = -1;
  other.kept_ = true;  // the moved-from handle owns nothing
}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    discard();
    path_ = std::move(other.path_);
    target_ = std::move(other.target_);
    fd_ = other.fd_;
    kept_ = other.kept_;
    other.fd_ = -1;
    other.kept_ = true;
  }
  return *this;
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!kept_ && !path_.empty()) ::unlink(path_.c_str());
  kept_ = true;
}

int AtomicFile::write(const void* data, std::size_t n) {
  if (int err = detail::atomic_file_fault(AtomicFileStep::Write, path_)) return err;
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (n > 0) {
    ssize_t w = ::write(fd_, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (w == 0) return EIO;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return 0;
}

int AtomicFile::sync() {
  if (int err = detail::atomic_file_fault(AtomicFileStep::Sync, path_)) return err;
  return full_sync(fd_);
}

int AtomicFile::set_mode(mode_t mode) {
  int err = detail::atomic_file_fault(AtomicFileStep::Permissions, path_);
  if (err == 0 && ::fchmod(fd_, mode) != 0) err = errno;
  if (err == 0 && mode != kAtomicFileCreationMode) err = full_sync(fd_);
  return err;
}

int AtomicFile::commit() && {
  AtomicFile self(std::move(*this));
  int err = ::close(self.fd_) == 0 ? 0 : errno;
  self.fd_ = -1;
  if (err == 0) err = detail::atomic_file_fault(AtomicFileStep::Rename, self.path_);
  if (err == 0 && ::rename(self.path_.c_str(), self.target_.c_str()) != 0) err = errno;
  if (err != 0) return err;  // `self` deletes the temporary file
  self.kept_ = true;

  // The new directory entry reaches the disk too; a failure here leaves the replacement standing.
  int dir = ::open(folder_of(self.target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)full_sync(dir);
    ::close(dir);
  }
  return 0;
}

}  // namespace quorlix
