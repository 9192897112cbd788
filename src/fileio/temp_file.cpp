#include "fileio/temp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "core/descriptor.h"
#include "core/utf8.h"
#include "fileio/scan.h"

namespace quorlix::fileio {

namespace {

// Streaming through one buffer keeps a save of gigabytes from holding a second copy in memory.
constexpr std::size_t kWriteBuffer = 1'048'576;
constexpr mode_t kCreateMode = 0666;
// What a replacement keeps of the target's mode: its permissions and the sticky bit. The set-id
// bits grant the old content's owner or group to whoever runs the file; new content never
// inherits them (the kernel itself clears them when another program writes such a file).
constexpr mode_t kKeptModeBits = 01777;
// The file capabilities the kernel grants whoever runs the file: dropped for the same reason.
constexpr std::string_view kCapabilityAttribute = "security.capability";

ReplaceFault fault(int err, std::string text) { return ReplaceFault{err, std::move(text), {}}; }
ReplaceFault write_failed(int err) { return fault(err, "writing the temporary file failed: " + os_error_text(err)); }

class BufferedWriter {
 public:
  BufferedWriter(AtomicFile& file, int source_fd) : file_(file), source_fd_(source_fd) { buffer_.reserve(kWriteBuffer); }

  // A piece of the base at `offset` in the source file: large ones are copied by the kernel when
  // a source descriptor was given and the file system allows it.
  int put_base(const std::uint8_t* data, std::size_t n, std::uint64_t offset) {
    if (source_fd_ < 0 || n < kWriteBuffer) return put(data, n);
    if (int err = flush()) return err;
    auto copied = file_.copy_from(source_fd_, offset, n);
    if (!copied) return copied.error();
    if (*copied == n) return 0;
    // Not possible between these files (or the source ended early): the rest from the map.
    source_fd_ = -1;
    return file_.write(data + *copied, n - *copied);
  }

  // 0 or the error number. The source may be a memory map that another program truncates:
  // copies run under the mapped-read guard, and the kernel answers a straight write from a
  // vanished page with EFAULT instead of a signal.
  int put(const std::uint8_t* data, std::size_t n) {
    if (n == 0) return 0;
    if (n > kWriteBuffer - buffer_.size()) {
      if (int err = flush()) return err;
    }
    if (n >= kWriteBuffer) return file_.write(data, n);
    const std::size_t at = buffer_.size();
    buffer_.resize(at + n);
    std::uint8_t* dst = buffer_.data() + at;
    if (!guard_mapped_reads([&] { std::memcpy(dst, data, n); })) return EFAULT;
    return 0;
  }

  int flush() {
    if (buffer_.empty()) return 0;
    int err = file_.write(buffer_.data(), buffer_.size());
    buffer_.clear();
    return err;
  }

 private:
  AtomicFile& file_;
  int source_fd_;  // -1: every piece comes from memory
  std::vector<std::uint8_t> buffer_;
};

// The file a save writes: `target` with every symbolic link followed, made absolute
// (resolve_link_target).
Result<std::filesystem::path, ReplaceFault> resolve_target(const std::string& target) {
  auto resolved = resolve_link_target(target);
  if (resolved) return std::move(*resolved);
  const int err = resolved.error().error;
  if (!resolved.error().dangling.empty())
    return std::unexpected(fault(err, "cannot resolve " + quoted_input(target) + ": it links to " +
                                          quoted_input(resolved.error().dangling) + ", whose folder does not exist"));
  return std::unexpected(fault(err, "cannot resolve " + quoted_input(target) + ": " + os_error_text(err)));
}

// 0, or why this process may not replace the regular file at `path` (status `st`): it may not
// write it. Its owner may make it writable anyway, and a replacement keeps its mode, so a
// read-only file of one's own with no other links may be replaced; with other links it is
// written in place, which needs the permission itself. Other answers of the check (a running
// program, a file gone meanwhile) are left to the steps that follow.
int may_not_write(const std::string& path, const struct stat& st) {
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return 0;
  const int err = errno;
  if (err != EACCES && err != EPERM) return 0;
  if (st.st_uid == ::geteuid() && st.st_nlink == 1) return 0;
  return err;
}

// The names of a file's extended attributes that this process can read (none where the file
// system has none), or the error number.
Result<std::vector<std::string>, int> attribute_names(int fd) {
  for (;;) {
    ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) return errno == ENOTSUP ? Result<std::vector<std::string>, int>() : std::unexpected(errno);
    std::string list(static_cast<std::size_t>(size), '\0');
    size = ::flistxattr(fd, list.data(), list.size());
    if (size < 0 && errno == ERANGE) continue;  // grew meanwhile
    if (size < 0) return std::unexpected(errno);
    std::vector<std::string> names;
    for (std::size_t at = 0; at < static_cast<std::size_t>(size);) {
      const std::size_t stop = list.find('\0', at);
      if (stop == std::string::npos || stop == at) break;
      names.push_back(list.substr(at, stop - at));
      at = stop + 1;
    }
    return names;
  }
}

Result<std::string, int> attribute_value(int fd, const std::string& name) {
  for (;;) {
    ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
    if (size < 0) return std::unexpected(errno);
    std::string value(static_cast<std::size_t>(size), '\0');
    size = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
    if (size < 0 && errno == ERANGE) continue;
    if (size < 0) return std::unexpected(errno);
    value.resize(static_cast<std::size_t>(size));
    return value;
  }
}

// Gives the file open as `fd` the owner and group of the file at `target` (status `st`), and
// exactly its extended attributes but a file capability: the access ACL, for one, is one of
// them, and one the folder's default ACL gave the new file goes when the target has none. False
// when any of that cannot be done (the process may not give a file away, may not set that
// attribute, cannot read the target, or the name holds another file now).
bool copy_identity(int fd, const struct stat& st, const std::string& target) {
  struct stat mine {};
  if (::fstat(fd, &mine) != 0) return false;
  // The owner first: giving a file away clears attributes such as its capabilities.
  const uid_t owner = st.st_uid == mine.st_uid ? static_cast<uid_t>(-1) : st.st_uid;
  const gid_t group = st.st_gid == mine.st_gid ? static_cast<gid_t>(-1) : st.st_gid;
  if ((st.st_uid != mine.st_uid || st.st_gid != mine.st_gid) && ::fchown(fd, owner, group) != 0) return false;

  auto opened = open_regular_file(target, O_NOFOLLOW | O_NOCTTY);
  if (!opened || opened->status.st_dev != st.st_dev || opened->status.st_ino != st.st_ino) return false;
  const Descriptor& source = opened->descriptor;
  auto wanted = attribute_names(source.get());
  auto present = attribute_names(fd);
  if (!wanted || !present) return false;
  std::erase(*wanted, std::string(kCapabilityAttribute));  // a privilege of the old content, as the set-id bits
  for (const auto& name : *present)
    if (std::find(wanted->begin(), wanted->end(), name) == wanted->end() && ::fremovexattr(fd, name.c_str()) != 0 && errno != ENODATA)
      return false;
  for (const auto& name : *wanted) {
    auto value = attribute_value(source.get(), name);
    if (!value && value.error() == ENODATA) continue;  // removed meanwhile
    if (!value) return false;
    if (auto have = attribute_value(fd, name); have && *have == *value) continue;
    if (::fsetxattr(fd, name.c_str(), value->data(), value->size(), 0) != 0) return false;
  }
  return true;
}

// Whether a replacement prepared for the file `before` would no longer keep what `now` is.
bool identity_changed(const struct stat& before, const struct stat& now) {
  return before.st_dev != now.st_dev || before.st_ino != now.st_ino || before.st_uid != now.st_uid || before.st_gid != now.st_gid ||
         (before.st_nlink > 1) != (now.st_nlink > 1);
}

}  // namespace

void TempFile::adopt_identity(const struct stat& target) {
  adopted_ = target;
  in_place_ = target.st_nlink > 1 || !copy_identity(file_.fd(), target, file_.target());
}

Result<TempFile, ReplaceFault> TempFile::write(ByteView base, std::uint64_t start, std::uint64_t end, ByteView region,
                                               const std::string& target, std::optional<mode_t> fallback_mode, int base_fd) {
  namespace fs = std::filesystem;
  // 1. The resolved target: a symbolic link stays a link, its file is replaced (or created).
  auto found = resolve_target(target);
  if (!found) return std::unexpected(found.error());
  const fs::path resolved = std::move(*found);
  // The file this one replaces, which this process must be allowed to write.
  struct stat existing {};
  const bool replaces = ::stat(resolved.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  if (replaces) {
    if (int err = may_not_write(resolved.string(), existing))
      return std::unexpected(fault(err, "cannot replace " + quoted_input(resolved.string()) + ": " + os_error_text(err)));
  }

  // 2. to 5. The name beside it, created exclusively and private while written; from here on, dropping
  // `temp` deletes the file. A fresh counter value per attempt, so two saves of one target never
  // collide; a name that is taken (left by a killed run with the same process id, which in a
  // container is often 1) is stepped over, never reused.
  auto file = AtomicFile::create_fresh([&] { return fresh_temp_path_beside(resolved); }, resolved.string());
  if (!file)
    return std::unexpected(fault(
        file.error(), "cannot create a temporary file next to " + quoted_input(resolved.string()) + ": " + os_error_text(file.error())));
  TempFile temp(std::move(*file));

  // 6. The content through one buffer.
  {
    BufferedWriter out(temp.file_, base_fd);
    start = std::min<std::uint64_t>(start, base.size);
    end = std::clamp<std::uint64_t>(end, start, base.size);
    int err = 0;
    if ((err = out.put_base(base.data, start, 0)) || (err = out.put(region.data, region.size)) ||
        (err = out.put_base(base.data + end, base.size - end, end)) || (err = out.flush()))
      return std::unexpected(write_failed(err));
  }
  // 7. What the target is (owner, group, attributes), given before the flush so that it reaches
  // the device with the content; then on the device before anyone can see it under the
  // target's name.
  if (replaces) temp.adopt_identity(existing);
  if (int err = temp.file_.sync()) return std::unexpected(write_failed(err));

  // 8. The permissions to give it at the rename: the target's, else the caller's, else what a
  // plain creation would have given.
  struct stat st {};
  if (::stat(temp.target().c_str(), &st) == 0)
    temp.final_mode_ = st.st_mode & kKeptModeBits;
  else if (fallback_mode)
    temp.final_mode_ = *fallback_mode & kKeptModeBits;
  else
    temp.final_mode_ = kCreateMode & ~process_creation_mask();
  return temp;
}

Result<std::optional<FileStamp>, ReplaceFault> TempFile::replace(TempFile temp) {
  const std::string target = temp.target();
  // The name may hold another file by now, or the same one with new links or a new owner: what
  // it is now is what the save keeps. Gone, or no longer a file, there is nothing to write into.
  struct stat now {};
  if (::stat(target.c_str(), &now) != 0 || !S_ISREG(now.st_mode)) {
    temp.in_place_ = false;
  } else if (!temp.adopted_ || identity_changed(*temp.adopted_, now)) {
    temp.adopt_identity(now);
    temp.final_mode_ = now.st_mode & kKeptModeBits;
    if (!temp.in_place_) {
      if (int err = temp.file_.sync()) return std::unexpected(write_failed(err));
    }
  }

  if (temp.in_place_) {
    const std::string copy = temp.path();
    auto done = std::move(temp.file_).commit_in_place(temp.adopted_->st_dev, temp.adopted_->st_ino);
    if (done.error != 0) {
      ReplaceFault failed = fault(done.error, "cannot replace " + quoted_input(target) + ": " + os_error_text(done.error));
      if (done.copy_kept) {
        failed.text += "; the whole new content is kept in " + copy;
        failed.kept_copy = copy;
      }
      return std::unexpected(std::move(failed));
    }
    if (!done.written) return std::optional<FileStamp>();
    return stamp_of_stat(*done.written);
  }

  // The permissions go on just before the rename, and reach the device with it.
  if (int err = temp.file_.set_mode(temp.final_mode_))
    return std::unexpected(fault(err, "cannot copy file permissions: " + os_error_text(err)));
  // The rename keeps size, time and inode: this is the saved file's stamp.
  std::optional<FileStamp> stamp;
  if (struct stat st{}; ::fstat(temp.file_.fd(), &st) == 0) stamp = stamp_of_stat(st);
  if (int err = std::move(temp.file_).commit())
    return std::unexpected(fault(err, "cannot replace " + quoted_input(target) + ": " + os_error_text(err)));
  return stamp;
}

Result<TempFile> write_temp_beside(ByteView base, std::uint64_t start, std::uint64_t end, ByteView region, const std::string& target,
                                   std::optional<mode_t> fallback_mode, int base_fd) {
  auto temp = TempFile::write(base, start, end, region, target, fallback_mode, base_fd);
  if (!temp) return std::unexpected(std::move(temp.error().text));
  return std::move(*temp);
}

Result<std::optional<FileStamp>> replace_with_temp(TempFile temp) {
  auto replaced = TempFile::replace(std::move(temp));
  if (!replaced) return std::unexpected(std::move(replaced.error().text));
  return *replaced;
}

Result<void> check_regular_target(const std::string& target) {
  if (struct stat named {}; ::stat(target.c_str(), &named) == 0 && !S_ISREG(named.st_mode))
    return std::unexpected("couldn't write " + utf8_lossy(target) + ": not a regular file");
  return {};
}

Result<void, ReplaceFault> replace_whole_file(const std::string& target, ByteView bytes) {
  auto temp = TempFile::write({}, 0, 0, bytes, target, std::nullopt, -1);
  if (!temp) return std::unexpected(std::move(temp.error()));
  auto replaced = TempFile::replace(std::move(*temp));
  if (!replaced) return std::unexpected(std::move(replaced.error()));
  return {};
}

}  // namespace quorlix::fileio
