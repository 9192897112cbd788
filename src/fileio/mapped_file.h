// One version of a file, mapped read-only and shared by counted holders.
//
// The registry, a background indexer and every command reading lines each hold a reference
// (a copy of the document record); the map is released when the last one lets go. A save
// waits on that count before it replaces the file. Immutable after creation: any thread.
//
// The descriptor the map was made from stays open with it, so that the same version can also
// be read by read calls: every first touch of a mapped page costs a page fault, and on some
// virtual machines a fault costs tens of microseconds and faults do not run in parallel, where
// a read call copies from the same page cache into a small reused buffer without touching page
// tables. A read past a truncated end is a short read, not a SIGBUS. Being that descriptor and
// not the path opened again, it reads this version even after the path names another file.
//
// An open document keeps that descriptor only while it reads through it (settle_descriptor):
// the map alone holds the version, and a thousand documents must not use up the descriptors
// that saves, searches and exports need. Without it, read copies from the map instead.
#pragma once

#include <cstddef>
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

  // Fills out[0, n) with the bytes at `offset` by positional reads on the mapped version, leaving
  // the map untouched. False on an error or a short read (the file was shortened). Any thread,
  // several at once.
  [[nodiscard]] bool read(std::uint64_t offset, std::uint8_t* out, std::size_t n) const;
  // A private copy of [from, to) (clipped to the map) made by read. Fails with truncated_text.
  [[nodiscard]] Result<Bytes> read_bytes(std::uint64_t from, std::uint64_t to) const;
  // The descriptor read uses, for a caller that issues its own positional reads (the search);
  // owned here and open while this lives. -1 for a document's map that kept none: read the map.
  [[nodiscard]] int descriptor() const { return descriptor_.get(); }

  // Whether the file still is the mapped version: one status call on the descriptor, its stamp
  // against stamp(). Another program writing the file, truncating it or setting its time makes
  // it another version, whose bytes no longer fit the offsets and line numbers taken from this
  // one; renaming, unlinking or locking the path leaves this version whole. Fails with
  // truncated_text when the file is shorter now, else with changed_text. A map that kept no
  // descriptor makes the status call on its path instead, while that names the same file. Any
  // thread.
  [[nodiscard]] Result<void> check_unchanged() const;

 private:
  friend Result<std::shared_ptr<const MappedFile>> map_file(const std::string& path);
  friend std::shared_ptr<const MappedFile> settle_descriptor(std::shared_ptr<const MappedFile> file, bool reads);
  MappedFile() = default;

  std::string path_;
  FileStamp stamp_;
  const std::uint8_t* data_ = nullptr;
  std::uint64_t size_ = 0;
  std::uint64_t device_ = 0;
  Descriptor descriptor_;  // the one the map was made from, unless settle_descriptor closed it
  bool counted_ = false;   // one of the descriptors documents keep
};

// Opens without blocking, reads the status through the descriptor and maps the whole file,
// keeping the descriptor for read (it is closed on failure). An empty file gives an empty map.
// Fails with the system's error text, "Is a directory (os error 21)" for a folder, and
// not_regular_text for a pipe, socket or device (which must never block the main thread).
[[nodiscard]] Result<std::shared_ptr<const MappedFile>> map_file(const std::string& path);

// Documents keep their descriptors within the soft limit less this many (half the limit when
// that is less), so that everything else the program opens (a save's temporary file, a search,
// the session, an export, the windows' own) finds descriptors free, however many are open.
inline constexpr std::uint64_t kDescriptorReserve = 256;

// The map of a document about to be registered, fresh from map_file and held by nobody else. It
// keeps its descriptor when the document `reads` through it and the descriptors documents keep
// stay within the limit less the reserve; otherwise the descriptor is closed now and the
// document's reads copy from the map (slower where page faults are dear, nothing else). Any
// thread.
[[nodiscard]] std::shared_ptr<const MappedFile> settle_descriptor(std::shared_ptr<const MappedFile> file, bool reads);
// How many descriptors the maps of documents keep now. Any thread.
[[nodiscard]] std::uint64_t kept_document_descriptors();

// "cannot open {path}: it is not a regular file (a pipe, socket or device)"
[[nodiscard]] std::string not_regular_text(const std::string& path);
// What open_regular_file's refusal says to the user: the system's error text ("Is a directory
// (os error 21)" for a folder), or not_regular_text for a pipe, socket or device.
[[nodiscard]] std::string open_fault_text(const std::string& path, const OpenFault& fault);
// "{path} was truncated by another program while it was open; open it again"
[[nodiscard]] std::string truncated_text(const std::string& path);
// "{path} was changed by another program while it was open; open it again"
[[nodiscard]] std::string changed_text(const std::string& path);

}  // namespace quorlix::fileio
