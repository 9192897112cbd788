// The save's side of replacing a file (the replacement itself is core's AtomicFile): the
// target resolved through its links, the temporary file named beside it, the new content
// written as a base with one region replaced (the base copied inside the kernel where it can
// be), the target's owner, group, permissions and extended attributes (ACLs among them)
// carried over and the written version's stamp. It is the one way the program replaces a
// user's file: saves and exports alike.
//
// A reader of the target sees the old file or the new one, never a mix; a failure before the
// rename leaves the target untouched and deletes the temporary file. Nothing here knows about
// documents or takes locks: any thread may write temporary files at once.
//
// Design note: what a rename cannot keep. A renamed file belongs to whoever wrote it and is a
// new inode, so where the process may not give it the target's owner and group (or one of its
// extended attributes), or where the target has other hard links, the save writes in place
// instead: the complete new content is still written and flushed beside the target first, then
// copied into the target's own inode (owner, links, attributes kept) and flushed, and only then
// is the copy beside it deleted. A crash in between leaves the whole new content beside a
// half-written target. Such a save changes the very inode the target's open documents map, so
// callers detach those documents by inode too (in_place()) and replace at the point they rename.
//
// What new content never keeps: the setuid and setgid bits, nor a file capability
// (security.capability). They hand the old content's privileges to whoever runs the file; a
// program that writes another's file through the kernel loses them too, and a save that
// renames or writes in place drops them alike.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/atomic_file.h"
#include "core/result.h"
#include "fileio/encoding.h"
#include "fileio/file_stamp.h"

namespace quorlix::fileio {

// Why a replacement failed, for callers that phrase it their own way: the system's error number
// beside the save's text.
struct ReplaceFault {
  int error = 0;
  std::string text;       // as write_temp_beside and replace_with_temp give it
  std::string kept_copy;  // not empty: an in-place write failed midway; this file holds the whole new content
};

// Owns one complete temporary file. Dropping it unkept deletes the file (errors ignored).
class TempFile {
 public:
  TempFile(TempFile&& other) noexcept = default;
  TempFile& operator=(TempFile&& other) noexcept = default;

  [[nodiscard]] const std::string& path() const { return file_.path(); }
  // The target with symbolic links followed and made absolute: for a link whose file does not
  // exist yet, that file (which the rename creates); as passed when no file or link had the name.
  [[nodiscard]] const std::string& target() const { return file_.target(); }
  // The target will be written in place rather than replaced (see the design note), as far as
  // could be told when the content was written; replace_with_temp looks again.
  [[nodiscard]] bool in_place() const { return in_place_; }

 private:
  friend Result<TempFile> write_temp_beside(ByteView, std::uint64_t, std::uint64_t, ByteView, const std::string&, std::optional<mode_t>,
                                            int);
  friend Result<std::optional<FileStamp>> replace_with_temp(TempFile temp);
  friend Result<void, ReplaceFault> replace_whole_file(const std::string& target, ByteView bytes);
  explicit TempFile(AtomicFile file) : file_(std::move(file)) {}
  // The two steps with their error numbers; the public functions give the texts.
  [[nodiscard]] static Result<TempFile, ReplaceFault> write(ByteView base, std::uint64_t start, std::uint64_t end, ByteView region,
                                                            const std::string& target, std::optional<mode_t> fallback_mode, int base_fd);
  [[nodiscard]] static Result<std::optional<FileStamp>, ReplaceFault> replace(TempFile temp);
  // Gives this file the owner, group and extended attributes of the target, whose status is
  // `target`, or marks it for an in-place write where they cannot all be given or the target
  // has other links.
  void adopt_identity(const struct stat& target);

  // Kept open until the rename, so that the final permissions go onto this very file.
  AtomicFile file_;
  // Applied just before the rename: the file stays readable by its owner only while written.
  mode_t final_mode_ = kAtomicFileCreationMode;
  // The status of the regular file this one replaces, as adopt_identity last saw it.
  std::optional<struct stat> adopted_;
  bool in_place_ = false;
};

// Writes base[0, start) + region + base[end, size) beside `target` (start <= end <= base.size).
// `fallback_mode` is used when the target has no readable permissions (a new file).
// `base_fd`, when not -1, is a descriptor open on the very file version `base` maps: the large
// pieces of the base are then copied inside the kernel (copy_file_range), which spares
// faulting every page of a map of gigabytes into this process; where the kernel cannot copy
// between the two files, the bytes come from `base` as without it.
// A file the process may not write is refused before anything is written, unless it is the
// process's own with no other links (its owner may make it writable anyway, and the
// replacement keeps its mode).
// Fails, leaving no file behind, with:
//   "cannot resolve {target}: {system error}"
//   "cannot resolve {target}: it links to {file}, whose folder does not exist"
//   "cannot replace {resolved target}: {system error}" (the target may not be written)
//   "cannot create a temporary file next to {resolved target}: {system error}"
//   "writing the temporary file failed: {system error}" (also for a flush to the device, and for
//     a base that was truncated under its memory map)
[[nodiscard]] Result<TempFile> write_temp_beside(ByteView base, std::uint64_t start, std::uint64_t end, ByteView region,
                                                 const std::string& target, std::optional<mode_t> fallback_mode, int base_fd = -1);

// Gives the file its final permissions, renames it over the resolved target and flushes the
// folder (a failing folder flush is ignored); or writes the target in place (see the design
// note), also when the target became another file, gained links or changed owner since the
// content was written. Gives the saved file's stamp (nothing when its status could not be
// read). Always consumes the handle. Fails, deleting the temporary file and leaving the target
// as it was, with:
//   "writing the temporary file failed: {system error}" (the flush after a late change of owner)
//   "cannot copy file permissions: {system error}"
//   "cannot replace {resolved target}: {system error}"
// or, when an in-place write failed after the target began to change, keeping the temporary
// file with the whole new content, with:
//   "cannot replace {resolved target}: {system error}; the whole new content is kept in {temporary file}"
[[nodiscard]] Result<std::optional<FileStamp>> replace_with_temp(TempFile temp);

// Only a regular file (or a link to one) is ever replaced: a FIFO, a socket or a device is no
// document, and a folder is never replaced. Fails with "couldn't write {target}: not a regular
// file" when `target` names anything else; a missing target is fine.
[[nodiscard]] Result<void> check_regular_target(const std::string& target);

// Replaces the file at `target` (through its links) with `bytes` whole, as a whole-file save
// does: write_temp_beside with no fallback mode, then replace_with_temp. For files no document
// has open (an export's output); a save also detaches the file's documents around it. Fails
// with write_temp_beside's and replace_with_temp's texts and their error numbers; the target
// stays as it was, except that a failed in-place write keeps the whole new content (kept_copy).
[[nodiscard]] Result<void, ReplaceFault> replace_whole_file(const std::string& target, ByteView bytes);

// The temporary file's name (core's atomic_temp_name).
[[nodiscard]] inline std::string temp_file_name(std::string_view file_name, long pid, std::uint64_t counter, std::size_t name_max) {
  return atomic_temp_name(file_name, pid, counter, name_max);
}

}  // namespace quorlix::fileio
