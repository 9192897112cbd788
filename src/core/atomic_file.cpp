#include "core/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <system_error>
#include <vector>

#include "core/descriptor.h"
#include "core/detail/atomic_file_faults.h"
#include "core/utf8.h"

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

// An in-place copy goes in pieces, so that the fault seam sees a target half written.
constexpr std::size_t kInPlacePiece = 8 * 1024 * 1024;
constexpr std::size_t kDefaultNameMax = 255;
// Links followed before a chain counts as a loop, as the kernel's own limit.
constexpr int kMaxLinkHops = 40;

std::atomic<std::uint64_t> g_temp_counter{0};

// Copies [offset, offset + n) of `from` to the same place in `to`: by the kernel where it can,
// else through a buffer. Gives how many bytes were copied (at least one) or the error number.
Result<std::size_t, int> copy_piece(int from, int to, off_t offset, std::size_t n, bool& kernel_copy) {
  for (;;) {
    if (kernel_copy) {
      off_t in = offset, out = offset;
      ssize_t c = ::copy_file_range(from, &in, to, &out, n, 0);
      if (c > 0) return static_cast<std::size_t>(c);
      if (c == 0) return std::unexpected(EIO);  // the content ended before its length
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF) return std::unexpected(errno);
      kernel_copy = false;
    }
    std::vector<char> buffer(std::min<std::size_t>(n, 1'048'576));
    ssize_t r = ::pread(from, buffer.data(), buffer.size(), offset);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return std::unexpected(errno);
    if (r == 0) return std::unexpected(EIO);
    for (ssize_t w = 0; w < r;) {
      ssize_t k = ::pwrite(to, buffer.data() + w, static_cast<std::size_t>(r - w), offset + w);
      if (k < 0 && errno == EINTR) continue;
      if (k < 0) return std::unexpected(errno);
      if (k == 0) return std::unexpected(EIO);
      w += k;
    }
    return static_cast<std::size_t>(r);
  }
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

// The folder holding `path`, lexically ("." for a bare name).
std::string folder_of(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

Result<AtomicFile, int> AtomicFile::create(std::string temp_path, std::string target) {
  int err = detail::atomic_file_fault(AtomicFileStep::Create, temp_path);
  int fd = -1;
  if (err == 0) {
    fd = ::open(temp_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kAtomicFileCreationMode);
    if (fd < 0) err = errno;
  }
  if (err != 0) return std::unexpected(err);
  return AtomicFile(std::move(temp_path), std::move(target), Descriptor(fd));
}

Result<AtomicFile, int> AtomicFile::create_fresh(const std::function<std::string()>& next_name, std::string target) {
  Result<AtomicFile, int> file = std::unexpected(EEXIST);
  for (int attempt = 0; attempt < kAtomicFileCreateAttempts && !file && file.error() == EEXIST; ++attempt)
    file = create(next_name(), target);
  return file;
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : path_(std::move(other.path_)), target_(std::move(other.target_)), fd_(std::move(other.fd_)), kept_(other.kept_) {
  other.kept_ = true;  // the moved-from handle owns nothing
}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    discard();
    path_ = std::move(other.path_);
    target_ = std::move(other.target_);
    fd_ = std::move(other.fd_);
    kept_ = other.kept_;
    other.kept_ = true;
  }
  return *this;
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() {
  fd_.reset();
  if (!kept_ && !path_.empty()) ::unlink(path_.c_str());
  kept_ = true;
}

int AtomicFile::write(const void* data, std::size_t n) {
  if (int err = detail::atomic_file_fault(AtomicFileStep::Write, path_)) return err;
  return write_all(fd_.get(), data, n);
}

Result<std::size_t, int> AtomicFile::copy_from(int source, std::uint64_t offset, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    if (int err = detail::atomic_file_fault(AtomicFileStep::Write, path_)) return std::unexpected(err);
    auto from = static_cast<off_t>(offset + done);
    const ssize_t c = ::copy_file_range(source, &from, fd_.get(), nullptr, n - done, 0);
    if (c > 0) {
      done += static_cast<std::size_t>(c);
      continue;
    }
    if (c < 0 && errno == EINTR) continue;
    // Not possible between these files (or the source ended early): the rest is the caller's.
    if (c == 0 || errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF) return done;
    return std::unexpected(errno);
  }
  return done;
}

int AtomicFile::sync() {
  if (int err = detail::atomic_file_fault(AtomicFileStep::Sync, path_)) return err;
  return full_sync(fd_.get());
}

int AtomicFile::set_mode(mode_t mode) {
  int err = detail::atomic_file_fault(AtomicFileStep::Permissions, path_);
  if (err == 0 && ::fchmod(fd_.get(), mode) != 0) err = errno;
  if (err == 0 && mode != kAtomicFileCreationMode) err = full_sync(fd_.get());
  return err;
}

int AtomicFile::commit() && {
  AtomicFile self(std::move(*this));
  int err = self.fd_.close();
  if (err == 0) err = detail::atomic_file_fault(AtomicFileStep::Rename, self.path_);
  if (err == 0 && ::rename(self.path_.c_str(), self.target_.c_str()) != 0) err = errno;
  if (err != 0) return err;  // `self` deletes the temporary file
  self.kept_ = true;

  // The new directory entry reaches the disk too; a failure here leaves the replacement standing.
  if (Descriptor dir(::open(folder_of(self.target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir.valid()) (void)full_sync(dir.get());
  return 0;
}

InPlaceCommit AtomicFile::commit_in_place(dev_t device, ino_t inode) && {
  AtomicFile self(std::move(*this));
  InPlaceCommit result;
  bool changed = false;  // the target no longer holds its old content
  auto fail = [&](int err) {
    result.error = err;
    result.copy_kept = changed;
    if (changed) self.kept_ = true;  // the only complete copy of the new content
    return result;
  };

  struct stat content {};
  if (::fstat(self.fd_.get(), &content) != 0) return fail(errno);
  Descriptor target(::open(self.target_.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!target.valid()) return fail(errno);
  struct stat st {};
  if (::fstat(target.get(), &st) != 0) return fail(errno);
  if (!S_ISREG(st.st_mode) || st.st_dev != device || st.st_ino != inode) return fail(EAGAIN);
  // The set-id bits go before the first new byte, so no moment runs new content with the old
  // content's privileges. A writer that may not change the mode is no owner and lacks the
  // privilege to keep them: the kernel clears them at its first write.
  if ((st.st_mode & (S_ISUID | S_ISGID)) != 0 && ::fchmod(target.get(), st.st_mode & 01777) != 0 && errno != EPERM) return fail(errno);
  if (content.st_size > st.st_size && ::fallocate(target.get(), FALLOC_FL_KEEP_SIZE, 0, content.st_size) != 0 &&
      (errno == ENOSPC || errno == EDQUOT))
    return fail(errno);

  bool kernel_copy = true;
  for (off_t done = 0; done < content.st_size;) {
    if (int err = detail::atomic_file_fault(AtomicFileStep::Overwrite, self.path_)) return fail(err);
    changed = true;
    const auto want = static_cast<std::size_t>(std::min<off_t>(content.st_size - done, kInPlacePiece));
    auto copied = copy_piece(self.fd_.get(), target.get(), done, want, kernel_copy);
    if (!copied) return fail(copied.error());
    done += static_cast<off_t>(*copied);
  }
  if (int err = detail::atomic_file_fault(AtomicFileStep::Overwrite, self.path_)) return fail(err);
  changed = true;
  while (::ftruncate(target.get(), content.st_size) != 0)
    if (errno != EINTR) return fail(errno);
  if (int err = full_sync(target.get())) return fail(err);
  if (struct stat now{}; ::fstat(target.get(), &now) == 0) result.written = now;

  // The target is complete on the device: the copy beside it can go. Its folder is not flushed:
  // after a crash the worst case is a stale copy beside the file, a name later saves step over.
  self.discard();
  return result;
}

Result<std::filesystem::path, LinkFault> resolve_link_target(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path resolved = fs::canonical(path, ec);
  if (!ec) return resolved;
  auto fail = [](int err) { return std::unexpected(LinkFault{err, {}}); };
  if (ec != std::errc::no_such_file_or_directory) return fail(ec.value());

  fs::path at(path);
  int hops = 0;
  for (struct stat st{}; ::lstat(at.c_str(), &st) == 0; ++hops) {
    if (!S_ISLNK(st.st_mode)) {  // it appeared meanwhile
      resolved = fs::canonical(at, ec);
      if (ec) return fail(ec.value());
      return resolved;
    }
    if (hops == kMaxLinkHops) return fail(ELOOP);
    fs::path next = fs::read_symlink(at, ec);
    if (ec) return fail(ec.value());
    // The kernel reads a relative link from the link's own folder; joining without normalizing
    // leaves a ".." to it too.
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  if (errno != ENOENT) return fail(errno);
  if (hops == 0) return fs::path(path);

  fs::path folder = at.parent_path();
  folder = fs::canonical(folder.empty() ? fs::path(".") : folder, ec);
  if (ec == std::errc::no_such_file_or_directory) return std::unexpected(LinkFault{ENOENT, at.string()});
  if (ec) return fail(ec.value());
  return folder / at.filename();
}

std::string atomic_temp_name(std::string_view file_name, long pid, std::uint64_t counter, std::size_t name_max) {
  const std::string suffix = ".quorlix-save-" + std::to_string(pid) + "-" + std::to_string(counter) + ".tmp";
  std::size_t room = name_max > suffix.size() + 1 ? name_max - suffix.size() - 1 : 1;
  std::string_view name = file_name.substr(0, utf8_boundary_before(file_name, room));
  return "." + std::string(name) + suffix;
}

std::string fresh_temp_path_beside(const std::filesystem::path& target) {
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::string name = target.filename().string();
  name = name.empty() ? std::string("file") : utf8_lossy(name);
  const long name_max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  const std::size_t limit = name_max > 0 ? static_cast<std::size_t>(name_max) : kDefaultNameMax;
  return (folder / atomic_temp_name(name, static_cast<long>(::getpid()), g_temp_counter.fetch_add(1), limit)).string();
}

mode_t process_creation_mask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  return 022;
}

}  // namespace quorlix
