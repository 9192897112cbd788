// The save's side of replacing a file (the replacement itself is core's AtomicFile): the
// target resolved through its links, the temporary file named beside it, the new content
// written as a base with one region replaced (the base copied inside the kernel where it can
// be), the target's permissions carried over and the written version's stamp.
//
// A reader of the target sees the old file or the new one, never a mix; a failure before the
// rename leaves the target untouched and deletes the temporary file. Nothing here knows about
// documents or takes locks: any thread may write temporary files at once.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/atomic_file.h"
#include "fileio/encoding.h"
#include "fileio/file_stamp.h"

namespace quorlix::fileio {

// Owns one complete temporary file. Dropping it unkept deletes the file (errors ignored).
class TempFile {
 public:
  TempFile(TempFile&& other) noexcept = default;
  TempFile& operator=(TempFile&& other) noexcept = default;

  [[nodiscard]] const std::string& path() const { return file_.path(); }
  // The target with symbolic links followed and made absolute: for a link whose file does not
  // exist yet, that file (which the rename creates); as passed when no file or link had the name.
  [[nodiscard]] const std::string& target() const { return file_.target(); }
  // The written file's stamp. The rename keeps size, time and inode, so this is the stamp of
  // the saved file. Fails with the error number.
  [[nodiscard]] std::expected<FileStamp, int> stamp() const;

 private:
  friend std::expected<TempFile, std::string> write_temp_beside(ByteView, std::uint64_t, std::uint64_t, ByteView, const std::string&,
                                                                std::optional<mode_t>, int);
  friend std::expected<void, std::string> replace_with_temp(TempFile temp);
  explicit TempFile(AtomicFile file) : file_(std::move(file)) {}

  // Kept open until the rename, so that the final permissions go onto this very file.
  AtomicFile file_;
  // Applied just before the rename: the file stays readable by its owner only while written.
  mode_t final_mode_ = kAtomicFileCreationMode;
};

// Writes base[0, start) + region + base[end, size) beside `target` (start <= end <= base.size).
// `fallback_mode` is used when the target has no readable permissions (a new file).
// `base_fd`, when not -1, is a descriptor open on the very file version `base` maps: the large
// pieces of the base are then copied inside the kernel (copy_file_range), which spares
// faulting every page of a map of gigabytes into this process; where the kernel cannot copy
// between the two files, the bytes come from `base` as without it.
// Fails, leaving no file behind, with:
//   "cannot resolve {target}: {system error}"
//   "cannot resolve {target}: it links to {file}, whose folder does not exist"
//   "cannot create a temporary file next to {resolved target}: {system error}"
//   "writing the temporary file failed: {system error}" (also for a flush to the device, and for
//     a base that was truncated under its memory map)
[[nodiscard]] std::expected<TempFile, std::string> write_temp_beside(ByteView base, std::uint64_t start, std::uint64_t end, ByteView region,
                                                                     const std::string& target, std::optional<mode_t> fallback_mode,
                                                                     int base_fd = -1);

// Gives the file its final permissions, renames it over the resolved target and flushes the
// folder (a failing folder flush is ignored). Always consumes the handle. Fails, deleting the
// temporary file and leaving the target as it was, with:
//   "cannot copy file permissions: {system error}"
//   "cannot replace {resolved target}: {system error}"
[[nodiscard]] std::expected<void, std::string> replace_with_temp(TempFile temp);

// ".{name}.quorlix-save-{pid}-{counter}.tmp"; the name part is shortened on a character
// boundary when the whole would pass `name_max` bytes.
[[nodiscard]] std::string temp_file_name(std::string_view file_name, long pid, std::uint64_t counter, std::size_t name_max);

}  // namespace quorlix::fileio
