#include "fileio/temp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "fileio/detail/mapped_guard.h"
#include "fileio/detail/temp_file_faults.h"

namespace quorlix::fileio {

namespace detail {
namespace {
std::mutex g_fault_mutex;  // guards g_fault
TempFileFault g_fault;
}  // namespace

void set_temp_file_fault(TempFileFault hook) {
  std::lock_guard lock(g_fault_mutex);
  g_fault = std::move(hook);
}

int temp_file_fault(TempFileStep step, const std::string& temp_path) {
  TempFileFault hook;
  {
    std::lock_guard lock(g_fault_mutex);
    hook = g_fault;
  }
  return hook ? hook(step, temp_path) : 0;
}
}  // namespace detail

namespace {

using detail::TempFileStep;

// Streaming through one buffer keeps a save of gigabytes from holding a second copy in memory.
constexpr std::size_t kWriteBuffer = 1'048'576;
// While the content is written nobody but its owner may read it (the target may be private).
constexpr mode_t kPrivateMode = 0600;
constexpr mode_t kCreateMode = 0666;
constexpr std::size_t kDefaultNameMax = 255;

std::atomic<std::uint64_t> g_temp_counter{0};

std::string write_failed(int err) { return "writing the temporary file failed: " + os_error_text(err); }

// The creation mask without changing it (umask() would race with other threads creating files).
mode_t process_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  return 022;
}

// Invalid UTF-8 bytes become U+FFFD, as the name is used only to make a readable temporary name.
std::string lossy_utf8(std::string_view s) { return decode_text(ByteView(s), TextEncoding::Utf8); }

std::size_t utf8_boundary_at_or_before(std::string_view s, std::size_t n) {
  n = std::min(n, s.size());
  while (n > 0 && n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return n;
}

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

// 0 or the error number.
int write_all(int fd, const std::uint8_t* data, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (w == 0) return EIO;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return 0;
}

class BufferedWriter {
 public:
  BufferedWriter(int fd, const std::string& temp_path, int source_fd)
      : fd_(fd), temp_path_(temp_path), source_fd_(source_fd) {
    buffer_.reserve(kWriteBuffer);
  }

  // A piece of the base at `offset` in the source file: large ones are copied by the kernel when
  // a source descriptor was given and the file system allows it.
  int put_base(const std::uint8_t* data, std::size_t n, std::uint64_t offset) {
    if (source_fd_ < 0 || n < kWriteBuffer) return put(data, n);
    if (int err = flush()) return err;
    std::size_t done = 0;
    while (done < n) {
      if (int err = detail::temp_file_fault(TempFileStep::Write, temp_path_)) return err;
      off_t from = static_cast<off_t>(offset + done);
      ssize_t c = ::copy_file_range(source_fd_, &from, fd_, nullptr, n - done, 0);
      if (c > 0) {
        done += static_cast<std::size_t>(c);
        continue;
      }
      if (c < 0 && errno == EINTR) continue;
      // Not possible between these files (or the source ended early): the rest from the map.
      if (c == 0 || errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF) {
        source_fd_ = -1;
        return raw_write(data + done, n - done);
      }
      return errno;
    }
    return 0;
  }

  // 0 or the error number. The source may be a memory map that another program truncates:
  // copies run under the mapped-read guard, and the kernel answers a straight write from a
  // vanished page with EFAULT instead of a signal.
  int put(const std::uint8_t* data, std::size_t n) {
    if (n == 0) return 0;
    if (n > kWriteBuffer - buffer_.size()) {
      if (int err = flush()) return err;
    }
    if (n >= kWriteBuffer) return raw_write(data, n);
    const std::size_t at = buffer_.size();
    buffer_.resize(at + n);
    std::uint8_t* dst = buffer_.data() + at;
    if (!detail::guard_mapped_reads([&] { std::memcpy(dst, data, n); })) return EFAULT;
    return 0;
  }

  int flush() {
    if (buffer_.empty()) return 0;
    int err = raw_write(buffer_.data(), buffer_.size());
    buffer_.clear();
    return err;
  }

 private:
  int raw_write(const std::uint8_t* data, std::size_t n) {
    if (int err = detail::temp_file_fault(TempFileStep::Write, temp_path_)) return err;
    return write_all(fd_, data, n);
  }

  int fd_;
  const std::string& temp_path_;
  int source_fd_;  // -1: every piece comes from memory
  std::vector<std::uint8_t> buffer_;
};

}  // namespace

std::string temp_file_name(std::string_view file_name, long pid, std::uint64_t counter, std::size_t name_max) {
  const std::string suffix = ".quorlix-save-" + std::to_string(pid) + "-" + std::to_string(counter) + ".tmp";
  std::size_t room = name_max > suffix.size() + 1 ? name_max - suffix.size() - 1 : 1;
  std::string_view name = file_name.substr(0, utf8_boundary_at_or_before(file_name, room));
  return "." + std::string(name) + suffix;
}

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)), target_(std::move(other.target_)), fd_(other.fd_), final_mode_(other.final_mode_), kept_(other.kept_) {
  other.fd_ = -1;
  other.kept_ = true;  // the moved-from handle owns nothing
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    discard();
    path_ = std::move(other.path_);
    target_ = std::move(other.target_);
    fd_ = other.fd_;
    final_mode_ = other.final_mode_;
    kept_ = other.kept_;
    other.fd_ = -1;
    other.kept_ = true;
  }
  return *this;
}

TempFile::~TempFile() { discard(); }

void TempFile::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!kept_ && !path_.empty()) ::unlink(path_.c_str());
  kept_ = true;
}

std::expected<FileStamp, int> TempFile::stamp() const {
  struct stat st {};
  if (fd_ < 0) return std::unexpected(EBADF);
  if (::fstat(fd_, &st) != 0) return std::unexpected(errno);
  return stamp_of_stat(st);
}

std::expected<TempFile, std::string> write_temp_beside(ByteView base, std::uint64_t start, std::uint64_t end, ByteView region,
                                                       const std::string& target, std::optional<mode_t> fallback_mode, int base_fd) {
  namespace fs = std::filesystem;
  // 1. The resolved target: a symbolic link stays a link, its file is replaced.
  std::error_code ec;
  fs::path resolved = fs::canonical(target, ec);
  if (ec) {
    if (ec != std::errc::no_such_file_or_directory) return std::unexpected("cannot resolve " + target + ": " + os_error_text(ec.value()));
    resolved = fs::path(target);
  }
  // 2. and 3. Folder and name.
  fs::path folder = resolved.parent_path();
  if (folder.empty()) folder = ".";
  std::string name = resolved.filename().string();
  name = name.empty() ? std::string("file") : lossy_utf8(name);

  // 4. The name; one counter value per call, so two saves of one target never collide.
  const std::uint64_t counter = g_temp_counter.fetch_add(1);
  long name_max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  const std::size_t limit = name_max > 0 ? static_cast<std::size_t>(name_max) : kDefaultNameMax;

  TempFile temp;
  temp.target_ = resolved.string();
  const std::string temp_path = (folder / temp_file_name(name, static_cast<long>(::getpid()), counter, limit)).string();

  // 5. Exclusive creation, private while written.
  int err = detail::temp_file_fault(TempFileStep::Create, temp_path);
  int fd = -1;
  if (err == 0) {
    fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateMode);
    if (fd < 0) err = errno;
  }
  if (err != 0) return std::unexpected("cannot create a temporary file next to " + temp.target_ + ": " + os_error_text(err));
  temp.path_ = temp_path;
  temp.fd_ = fd;  // from here on, dropping `temp` deletes the file

  // 6. The content through one buffer.
  {
    BufferedWriter out(fd, temp.path_, base_fd);
    start = std::min<std::uint64_t>(start, base.size);
    end = std::clamp<std::uint64_t>(end, start, base.size);
    if ((err = out.put_base(base.data, start, 0)) || (err = out.put(region.data, region.size)) ||
        (err = out.put_base(base.data + end, base.size - end, end)) || (err = out.flush()))
      return std::unexpected(write_failed(err));
  }
  // 7. On the device before anyone can see it under the target's name.
  err = detail::temp_file_fault(TempFileStep::Sync, temp.path_);
  if (err == 0) err = full_sync(fd);
  if (err != 0) return std::unexpected(write_failed(err));

  // 8. The permissions to give it at the rename: the target's, else the caller's, else what a
  // plain creation would have given.
  struct stat st {};
  if (::stat(temp.target_.c_str(), &st) == 0)
    temp.final_mode_ = st.st_mode & 07777;
  else if (fallback_mode)
    temp.final_mode_ = *fallback_mode & 07777;
  else
    temp.final_mode_ = kCreateMode & ~process_umask();
  return temp;
}

std::expected<void, std::string> replace_with_temp(TempFile temp) {
  // The permissions go on just before the rename, and reach the device with it.
  int err = detail::temp_file_fault(TempFileStep::Permissions, temp.path_);
  if (err == 0 && ::fchmod(temp.fd_, temp.final_mode_) != 0) err = errno;
  if (err == 0 && temp.final_mode_ != kPrivateMode) err = full_sync(temp.fd_);
  if (err != 0) return std::unexpected("cannot copy file permissions: " + os_error_text(err));
  ::close(temp.fd_);
  temp.fd_ = -1;

  temp.kept_ = true;
  err = detail::temp_file_fault(TempFileStep::Rename, temp.path_);
  if (err == 0 && ::rename(temp.path_.c_str(), temp.target_.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.path_.c_str());
    return std::unexpected("cannot replace " + temp.target_ + ": " + os_error_text(err));
  }

  // The new directory entry reaches the disk too; a failure here leaves the replacement standing.
  std::filesystem::path folder = std::filesystem::path(temp.target_).parent_path();
  if (folder.empty()) folder = ".";
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)full_sync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace quorlix::fileio
