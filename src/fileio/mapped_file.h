// One version of a file, mapped read-only and shared by counted holders.
//
// The registry, a background indexer and every command reading lines each hold a reference
// (a copy of the document record); the map is released when the last one lets go. A save
// waits on that count before it replaces the file. Immutable after creation: any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/descriptor.h"
#include "core/result.h"
#include "fileio/encoding.h"
#include "fileio/file_stamp.h"

namespace quorlix::fileio {

class MappedFile {
 public:
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  [[nodiscard]] const std::string& path() const { return path_; }
  // Made from the status of the open file, not from a second status call on the path.
  [[nodiscard]] const FileStamp& stamp() const { return stamp_; }
  // The mapped bytes. Read them only inside a mapped-read guard (copy_bytes, or the engine's
  // scans), since another program may truncate the file meanwhile.
  [[nodiscard]] ByteView bytes() const { return {data_, size_}; }
  [[nodiscard]] std::uint64_t size() const { return size_; }
  // The device of the mapped file, which with the stamp's serial number names the file itself.
  [[nodiscard]] std::uint64_t device() const { return device_; }

  // A private copy of [from, to) (clipped to the map). Fails with truncated_text when the file
  // was shortened under the map.
  [[nodiscard]] Result<Bytes> copy_bytes(std::uint64_t from, std::uint64_t to) const;

 private:
  friend Result<std::shared_ptr<const MappedFile>> map_file(const std::string& path);
  MappedFile() = default;

  std::string path_;
  FileStamp stamp_;
  const std::uint8_t* data_ = nullptr;
  std::uint64_t size_ = 0;
  std::uint64_t device_ = 0;
};

// Opens without blocking, reads the status through the descriptor, maps the whole file and
// closes the descriptor (on failure too). An empty file gives an empty map.
// Fails with the system's error text, "Is a directory (os error 21)" for a folder, and
// not_regular_text for a pipe, socket or device (which must never block the main thread).
[[nodiscard]] Result<std::shared_ptr<const MappedFile>> map_file(const std::string& path);

// "cannot open {path}: it is not a regular file (a pipe, socket or device)"
[[nodiscard]] std::string not_regular_text(const std::string& path);
// What open_regular_file's refusal says to the user: the system's error text ("Is a directory
// (os error 21)" for a folder), or not_regular_text for a pipe, socket or device.
[[nodiscard]] std::string open_fault_text(const std::string& path, const OpenFault& fault);
// "{path} was truncated by another program while it was open; open it again"
[[nodiscard]] std::string truncated_text(const std::string& path);

}  // namespace quorlix::fileio
