// The identity of one version of a file on disk (size, serial number, modification time), its
// stamp text, and the baseline (stamp and lossiness) the page keeps of the version it holds.
// Pure, or one status call; safe on any thread.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quorlix::fileio {

// A time relative to 1970-01-01 00:00:00 UTC: whole seconds rounded down (negative before
// 1970) plus nanoseconds 0..999,999,999, as the system's status call reports it.
struct FileTime {
  std::int64_t seconds = 0;
  std::uint32_t nanos = 0;
  auto operator<=>(const FileTime&) const = default;
};

struct FileStamp {
  std::uint64_t size = 0;
  std::uint64_t inode = 0;
  std::optional<FileTime> modified;  // absent when the system reports no valid time
  bool operator==(const FileStamp&) const = default;
};

[[nodiscard]] FileStamp stamp_of_stat(const struct stat& st);
// The status call follows symbolic links. Fails with the error number.
[[nodiscard]] Result<FileStamp, int> stamp_of_path(const std::string& path);
// "size:seconds.nanos:inode"; "-s.nnnnnnnnn" counts back before 1970; "none" without a time.
[[nodiscard]] std::string stamp_text(const FileStamp& stamp);
// The stamp a stamp text names; nothing for a text stamp_text does not write.
[[nodiscard]] std::optional<FileStamp> parse_stamp_text(std::string_view text);

// The page's token of the file version it holds.
struct DocumentBaseline {
  std::string stamp;  // stamp_text of the version, or "absent" for a file not yet on disk
  bool lossy = false;
};

}  // namespace quorlix::fileio
