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
// An open document keeps that descriptor while the descriptors documents keep stay within a
// budget (settle_descriptor): a thousand documents must not use up the descriptors that saves,
// searches and exports need. Past it, read copies from the map instead, and the version is
// checked through the path, which tells only while it names the same file.
#pragma once

#include <sys/stat.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/descriptor.h"
#include "core/result.h"
#include "fileio/encoding.h"
#include "fileio/file_stamp.h"

namespace quorlix::fileio {

// How the file stands against the version a map was made from, when its bytes still are that
// version's: the same file, or the same file grown by an append.
enum class FileVersion { Same, Grown };

// Telling an append from a rewrite. When the version is mapped, a keyed sum (SipHash-2-4, 64 bits
// a block) is taken of a few blocks spread over it, the first block and the block that ends at
// its end among them; when the same file (same device and serial number) is found longer later,
// the same blocks are read again and must give the same sums. Caught: a log rotated and written
// again past the old length (its first block differs), an edit near the old end (the last block),
// a rewrite of a whole file, any change that falls inside a sampled block. Missed: a change that
// falls only between the sampled blocks and leaves the file longer (an editor writing in place
// without a rename, say); a shrink, a same-size rewrite, a touch and a new serial number never
// count as an append.
inline constexpr std::size_t kAppendSampleBlocks = 8;
inline constexpr std::uint64_t kAppendSampleBytes = 4096;
struct AppendSamples {
  std::array<std::uint64_t, kAppendSampleBlocks> sums{};
  bool taken = false;  // false when the version could not be read when it was mapped: no append is trusted
};

// A version as the append check knows it: which file (device and serial number), how long, and
// the sums of its sampled blocks.
struct SampledVersion {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  AppendSamples samples;
};

// The sums of a version held whole in memory (a text read whole rather than mapped), taken at the
// places a map of the same length takes them.
[[nodiscard]] AppendSamples sample_bytes(ByteView bytes);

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

  // Whether the file still holds the mapped version: one status call on the descriptor, its stamp
  // against stamp(). Another program writing the file, truncating it or setting its time makes
  // it another version, whose bytes no longer fit the offsets and line numbers taken from this
  // one; renaming, unlinking or locking the path leaves this version whole. An append leaves it
  // whole too: the same file, longer, whose sampled blocks (AppendSamples) still give their sums,
  // is Grown, and every byte of this version still reads as it did. Fails with truncated_text
  // when the file is shorter now, else with changed_text, or with read_fault_text when its status
  // cannot be read. A map that kept no descriptor makes the status call on its path, and fails
  // with changed_text when the path names none, or replaced_text when it names another file: its
  // version can no longer be checked. Any thread.
  [[nodiscard]] Result<FileVersion> check_unchanged() const;

  // Whether the path now names another file than the mapped one (another file renamed over it, as
  // a log rotation or another program's save does). The version still reads whole through the
  // descriptor, but it is no longer what the name shows. A path that names no file at all (moved
  // away, unlinked) is not another file: the name leads nowhere else. One status call; any thread.
  [[nodiscard]] bool path_names_another_file() const;
  // What a read says once the path names another file: changed_text, or overwritten_text where
  // this program's own export replaced it.
  [[nodiscard]] std::string replaced_text() const;

  // Whether this map is a later version of `older`'s file holding every byte `older` had: the
  // same file, at least as long, its blocks at `older`'s sampled places giving `older`'s sums.
  [[nodiscard]] bool holds_version(const MappedFile& older) const { return holds_version(older.sampled()); }
  // The same for a version known only by its samples.
  [[nodiscard]] bool holds_version(const SampledVersion& older) const;
  [[nodiscard]] SampledVersion sampled() const { return {device_, stamp_.inode, size_, samples_}; }

  // This program wrote the file in place itself (an export onto a hard link of it): from now on
  // a check or read that finds the version gone says so, not that another program changed it.
  void note_overwritten_by_export() const { overwritten_by_export_.store(true); }

  // The text for a read of this version that failed (a short read, a read error, or a fault in
  // the map): truncated_text when the file is shorter than the map now, changed_text when it is
  // another version, else the system's error (`error`, or the one the status call gives).
  [[nodiscard]] std::string read_fault(int error) const;

 private:
  friend Result<std::shared_ptr<const MappedFile>> map_file(const std::string& path);
  friend std::shared_ptr<const MappedFile> settle_descriptor(std::shared_ptr<const MappedFile> file, bool keep);
  MappedFile() = default;
  // The file's status through the descriptor (the path when there is none), asked again while
  // it shows an append under way. False with errno set when it cannot be read.
  bool status(struct stat& st) const;

  std::string path_;
  FileStamp stamp_;
  const std::uint8_t* data_ = nullptr;
  std::uint64_t size_ = 0;
  std::uint64_t device_ = 0;
  AppendSamples samples_;
  mutable std::atomic<bool> overwritten_by_export_{false};
  Descriptor descriptor_;  // the one the map was made from, unless settle_descriptor closed it
  bool counted_ = false;   // one of the descriptors documents keep
};

// Opens without blocking, reads the status through the descriptor and maps the whole file,
// keeping the descriptor for read (it is closed on failure). An empty file gives an empty map.
// Fails with the system's error text, "Is a directory (os error 21)" for a folder, and
// not_regular_text for a pipe, socket or device (which must never block the main thread).
[[nodiscard]] Result<std::shared_ptr<const MappedFile>> map_file(const std::string& path);

// How many bytes the file at `path` now holds past `version`, when it is `version` with bytes
// appended: the same file, longer, its blocks at `version`'s sampled places giving `version`'s
// sums; none otherwise. A save that finds this is meeting a log another program still writes to,
// not a rewrite, and can say how much of it the tab has not read.
[[nodiscard]] std::optional<std::uint64_t> bytes_appended(const std::string& path, const SampledVersion& version);

// Documents keep their descriptors within the soft limit less this many (half the limit when
// that is less), so that everything else the program opens (a save's temporary file, a search,
// the session, an export, the windows' own) finds descriptors free, however many are open.
inline constexpr std::uint64_t kDescriptorReserve = 256;

// The map of a document about to be registered, fresh from map_file and held by nobody else. It
// keeps its descriptor when `keep` and the descriptors documents keep stay within the limit less
// the reserve; otherwise the descriptor is closed now and the document's reads copy from the map
// (slower where page faults are dear) and its version is checked through its path. Any thread.
[[nodiscard]] std::shared_ptr<const MappedFile> settle_descriptor(std::shared_ptr<const MappedFile> file, bool keep = true);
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
// "{path} was overwritten by an export from Quorlix while it was open; open it again"
[[nodiscard]] std::string overwritten_text(const std::string& path);
// "cannot read {path}: {the system's error text}"
[[nodiscard]] std::string read_fault_text(const std::string& path, int error);

}  // namespace quorlix::fileio
