// What a scan over a whole mapped file (the search's, the engine's own) may use: reads of the
// map that survive the file being truncated under it, a fast count of line feeds, and a reader
// that copies the same file's bytes through read calls instead of touching the map.
//
// Guarded reads. A file that another program shortens while it is mapped turns reads past its
// new end into SIGBUS, which would end the process and every window's unsaved work. Code that
// reads mapped bytes runs inside guard_mapped_reads: a SIGBUS raised on its thread jumps back
// out and the guard reports false. The jump skips destructors, so the guarded body must not
// take locks or create objects that need destroying; whatever it fills (a vector of offsets, a
// count) lives outside, and stays valid because a fault can only hit while mapped bytes are
// read, never inside an allocation.
//
// Reading instead of touching the map. Every first touch of a mapped page costs a page fault,
// and on some virtual machines a fault costs tens of microseconds and faults do not run in
// parallel; a read call copies from the same page cache into a small reused buffer without
// touching page tables. A read past a truncated end is a short read, not a SIGBUS. The
// background indexer scans the map in place: for it, the copy measured slower than the faults
// it saves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>

#include "core/descriptor.h"
#include "fileio/mapped_file.h"

namespace quorlix::fileio {

// Runs body(ctx); false when a SIGBUS cut it short. Any thread; guards nest.
[[nodiscard]] bool run_guarded(void (*body)(void*), void* ctx);

template <class Fn>
[[nodiscard]] bool guard_mapped_reads(Fn&& fn) {
  return run_guarded([](void* ctx) { (*static_cast<std::remove_reference_t<Fn>*>(ctx))(); }, &fn);
}

// The number of 0A bytes in data[0, n), by vector instructions where the machine has them. Only
// reads `data`: over a map, run it under guard_mapped_reads.
[[nodiscard]] std::uint64_t count_newlines(const std::uint8_t* data, std::size_t n);

// A descriptor open on the very file version a map holds, for reading its bytes by read calls.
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

}  // namespace quorlix::fileio
