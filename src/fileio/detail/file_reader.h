// File: detail/file_reader.h
// Reading the bytes of a mapped file through read calls instead of the map, for whole-file
// scans (background indexing, line counting).
//
// Why: every first touch of a mapped page costs a page fault, and on some virtual machines a
// fault costs tens of microseconds and faults do not run in parallel; a read call copies from
// the same page cache into a small reused buffer without touching page tables. A read past a
// truncated end is a short read, not a SIGBUS. Private to the engine.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "fileio/mapped_file.h"

namespace quorlix::fileio::detail {

class FileReader {
 public:
  // Opens the file by its path again, only when that still names the mapped file itself (same
  // device, serial number, size and modification time); the map is the fallback otherwise.
  [[nodiscard]] static std::optional<FileReader> open_same(const MappedFile& file);
  FileReader(FileReader&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileReader& operator=(FileReader&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  FileReader(const FileReader&) = delete;
  ~FileReader();

  // Fills out[0, n) from `offset`; false on a short read or an error (the file was truncated).
  // Safe from several threads at once.
  [[nodiscard]] bool read(std::uint64_t offset, std::uint8_t* out, std::size_t n) const;

 private:
  explicit FileReader(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace quorlix::fileio::detail
