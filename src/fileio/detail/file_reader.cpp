/*
 * Reads a mapped file's bytes through a new descriptor on its path, but only while that path still
 * names the mapped file (same device and stamp); otherwise the bytes are copied from the map.
 */
#include "fileio/detail/file_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "fileio/scan.h"

namespace quorlix::fileio {

std::optional<FileReader> FileReader::open_same(const MappedFile& file) {
  auto opened = open_regular_file(file.path());
  if (!opened || static_cast<std::uint64_t>(opened->status.st_dev) != file.device() || stamp_of_stat(opened->status) != file.stamp())
    return std::nullopt;
  return FileReader(std::move(opened->descriptor));
}

bool FileReader::read(std::uint64_t offset, std::uint8_t* out, std::size_t n) const {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd_.get(), out + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    // A zero return means the file ended before n bytes arrived, so a file shortened since mapping
    // fails here instead of looping.
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

Result<Bytes> detail::read_prefix(const MappedFile& file, std::uint64_t n) {
  auto reader = FileReader::open_same(file);
  if (!reader) return file.copy_bytes(0, n);
  // n is clamped to the mapped size: n = 4096 over a 100-byte map reads 100 bytes.
  Bytes out(static_cast<std::size_t>(std::min(n, file.size())));
  if (!out.empty() && !reader->read(0, out.data(), out.size())) return std::unexpected(truncated_text(file.path()));
  return out;
}

}  // namespace quorlix::fileio
