// Reads of a memory map that survive the file being truncated under it.
//
// A file that another program shortens while it is mapped turns reads past its new end into
// SIGBUS, which would end the process and every window's unsaved work. Code that reads mapped
// bytes runs inside guard_mapped_reads: a SIGBUS raised on its thread jumps back out and the
// guard reports false. Private to the engine.
//
// The jump skips destructors, so the guarded body must not take locks or create objects that
// need destroying; whatever it fills (a vector of offsets, a count) lives outside, and stays
// valid because a fault can only hit while mapped bytes are read, never inside an allocation.
#pragma once

#include <utility>

namespace quorlix::fileio::detail {

// Runs body(ctx); false when a SIGBUS cut it short. Any thread; guards nest.
[[nodiscard]] bool run_guarded(void (*body)(void*), void* ctx);

template <class Fn>
[[nodiscard]] bool guard_mapped_reads(Fn&& fn) {
  return run_guarded([](void* ctx) { (*static_cast<std::remove_reference_t<Fn>*>(ctx))(); }, &fn);
}

}  // namespace quorlix::fileio::detail
