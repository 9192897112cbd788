// What a scan over a whole mapped file (the search's, the engine's own) may use when it reads
// the map: reads that survive the file being truncated under it, and a fast count of line feeds.
// Scans that can copy the bytes out instead read them through MappedFile::read, which takes no
// page faults on the map (mapped_file.h).
//
// Guarded reads. A file that another program shortens while it is mapped turns reads past its
// new end into SIGBUS, which would end the process and every window's unsaved work. Code that
// reads mapped bytes runs inside guard_mapped_reads: a SIGBUS raised on its thread jumps back
// out and the guard reports false. The jump skips destructors, so the guarded body must not
// take locks or create objects that need destroying; whatever it fills (a vector of offsets, a
// count) lives outside, and stays valid because a fault can only hit while mapped bytes are
// read, never inside an allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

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

}  // namespace quorlix::fileio
