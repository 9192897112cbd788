// Reading the bytes of a mapped file through read calls instead of the map, for whole-file
// scans (opening's head, line counting, the search's parallel pieces). The background indexer
// scans the map in place: for it, the copy measured slower than the faults it saves.
//
// Why: every first touch of a mapped page costs a page fault, and on some virtual machines a
// fault costs tens of microseconds and faults do not run in parallel; a read call copies from
// the same page cache into a small reused buffer without touching page tables. A read past a
// truncated end is a short read, not a SIGBUS. Private to the engine.
#pragma once

#include <cstdint>
#include <string>
#include <optional>
#include <utility>
#include <vector>

#include "core/descriptor.h"
#include "core/result.h"
#include "fileio/mapped_file.h"

namespace quorlix::fileio::detail {

class FileReader {
 public:
  // Opens the file by its path again, only when that still names the mapped file itself (same
  // device, serial number, size and modification time); the map is the fallback otherwise.
  [[nodiscard]] static std::optional<FileReader> open_same(const MappedFile& file);

  // Fills out[0, n) from `offset`; false on a short read or an error (the file was truncated).
  // Safe from several threads at once.
  [[nodiscard]] bool read(std::uint64_t offset, std::uint8_t* out, std::size_t n) const;
  // For callers that issue their own reads on it; it stays owned by this reader.
  [[nodiscard]] int fd() const { return fd_.get(); }

 private:
  explicit FileReader(Descriptor fd) : fd_(std::move(fd)) {}
  Descriptor fd_;
};

// The first n bytes of the file (fewer when it is shorter), read through a reader when the
// path still names the mapped file, else copied from the map. Fails with truncated_text when
// the file was shortened meanwhile.
[[nodiscard]] Result<Bytes> read_prefix(const MappedFile& file, std::uint64_t n);

}  // namespace quorlix::fileio::detail
