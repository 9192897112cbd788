// Replacing a file without ever exposing a half-written one: the new content is written to a
// temporary sibling created for it alone, flushed to the device, given its final permissions
// and renamed over the target; then the folder entry is flushed too.
//
// A reader of the target sees the old file or the new one, never a mix; a failure before the
// rename leaves the target untouched and deletes the temporary file. Errors are the system's
// error numbers, which callers phrase for their own users (os_error_text). An AtomicFile
// belongs to one thread at a time; separate ones may be written at once.
//
// Where a rename would lose what the target is rather than what it holds (its owner, its other
// hard links), the flushed sibling is instead copied into the target's own file (commit_in_place):
// readers may then see a mix, but a crash at any point leaves the whole new content beside it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/descriptor.h"
#include "core/result.h"

namespace quorlix {

// The steps a write goes through, as the fault seam names them (detail/atomic_file_faults.h).
// Overwrite comes before each piece an in-place commit copies into the target, and once more
// before it cuts the target to length.
enum class AtomicFileStep { Create, Write, Sync, Permissions, Rename, Overwrite };

// How an in-place commit ended.
struct InPlaceCommit {
  int error = 0;                       // 0 or the error number
  bool copy_kept = false;              // the target had begun to change: the temporary file stays, complete and flushed
  std::optional<struct stat> written;  // the target's status once written and flushed (when it could be read)
};

// While the content is written nobody but its owner may read it (the target may be private).
inline constexpr mode_t kAtomicFileCreationMode = 0600;

// Names create_fresh tries before it gives up with EEXIST: far more than the stale temporary
// files any folder collects, few enough that a folder full of them fails at once.
inline constexpr int kAtomicFileCreateAttempts = 100;

// Owns one temporary file until it replaces its target. Dropping it unkept closes and deletes
// the file (errors ignored).
class AtomicFile {
 public:
  // Creates `temp_path` (a name of the caller's, beside `target`) exclusively, with
  // kAtomicFileCreationMode, open for reading too. Fails with the error number.
  [[nodiscard]] static Result<AtomicFile, int> create(std::string temp_path, std::string target);
  // As create, under the first name `next_name` gives that is not taken yet. Each call must give
  // a fresh name (a counter of the caller's in it): a name a killed run left behind (with the same
  // process id, which in a container is often 1) is stepped over, never reused. Fails with EEXIST
  // once kAtomicFileCreateAttempts names were taken, or with the first other error number.
  [[nodiscard]] static Result<AtomicFile, int> create_fresh(const std::function<std::string()>& next_name, std::string target);

  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&& other) noexcept;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] const std::string& target() const { return target_; }
  // Open from creation until commit.
  [[nodiscard]] int fd() const { return fd_.get(); }

  // Writes all of [data, data + n). 0 or the error number.
  [[nodiscard]] int write(const void* data, std::size_t n);
  // Appends [offset, offset + n) of the file open as `source` by the kernel (copy_file_range),
  // so that the bytes never pass through this process. Gives how many bytes it copied: fewer
  // than n where the kernel cannot copy between these files or the source ended early, and the
  // rest is then for the caller to write(). Or the error number.
  [[nodiscard]] Result<std::size_t, int> copy_from(int source, std::uint64_t offset, std::size_t n);
  // The content on the device before anyone can see it under the target's name. 0 or the error number.
  [[nodiscard]] int sync();
  // Gives the file `mode` and, when that is not the creation mode, flushes it again so the
  // permissions reach the device with the rename. 0 or the error number.
  [[nodiscard]] int set_mode(mode_t mode);
  // Closes the file, renames it over the target and flushes the folder (a failing folder flush
  // is ignored: the replacement stands). Always consumes the file: on failure it is deleted and
  // the target stays as it was. 0 or the error number.
  [[nodiscard]] int commit() &&;
  // Call after sync(). Copies the content into the target's own file (opened without following a
  // link, and only when it is still the regular file `device` and `inode` name, else EAGAIN),
  // cuts it to length and flushes it; only then deletes the temporary file. Makes room for the
  // content first where the file system can promise it, so that a full disk fails before the
  // target changes. The target's setuid and setgid bits are cleared before its content changes.
  // Always consumes the file: on a failure before the target changed it is deleted, after that
  // it is kept (copy_kept).
  [[nodiscard]] InPlaceCommit commit_in_place(dev_t device, ino_t inode) &&;

 private:
  AtomicFile(std::string path, std::string target, Descriptor fd)
      : path_(std::move(path)), target_(std::move(target)), fd_(std::move(fd)) {}
  void discard();

  std::string path_;
  std::string target_;
  Descriptor fd_;
  bool kept_ = false;
};

// Where a replacement of a named file goes, and under which name its content is written first.

// Why resolve_link_target gave no file.
struct LinkFault {
  int error;             // the error number (ENOENT with `dangling`)
  std::string dangling;  // when set: the links lead to this file, whose folder does not exist
};

// `path` with every symbolic link followed, made absolute: the file a replacement renames over,
// so that a link stays a link and its file is replaced. A name that does not exist stays as
// passed (a new file; its creation reports a missing folder). A link whose file does not exist
// yet, at the end of a chain too, leads to that file, made in the link's folder when the link is
// relative, so that the replacement creates it.
[[nodiscard]] Result<std::filesystem::path, LinkFault> resolve_link_target(const std::string& path);

// ".{name}.quorlix-save-{pid}-{counter}.tmp"; the name part is shortened on a character
// boundary when the whole would pass `name_max` bytes.
[[nodiscard]] std::string atomic_temp_name(std::string_view file_name, long pid, std::uint64_t counter, std::size_t name_max);

// A name for a temporary sibling of `target` (a resolved path): atomic_temp_name in its folder,
// with this process's id, a counter shared by every caller, the folder's name limit, and the
// file name made valid UTF-8 (it only makes the temporary name readable). Fresh for each call.
[[nodiscard]] std::string fresh_temp_path_beside(const std::filesystem::path& target);

// The process's file-creation mask, read without changing it (umask() would race with other
// threads creating files).
[[nodiscard]] mode_t process_creation_mask();

}  // namespace quorlix
