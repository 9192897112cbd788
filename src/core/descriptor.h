// File descriptors: the one owner of an open descriptor, and the few things every module does
// with one (open a file for reading only when it is a regular file, read it up to a cap, write
// a whole buffer, write a whole new file).
//
// Errors are the system's error numbers, which each caller phrases for its own users
// (os_error_text). Every function is safe from any thread on distinct descriptors.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>

#include "core/result.h"

namespace quorlix {

// Owns one open descriptor (or none: -1) and closes it when dropped. Move-only: a copy would
// close the same descriptor twice, the second time perhaps one the process opened since.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }

  // The descriptor, still owned here; -1 when there is none.
  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool valid() const { return fd_ >= 0; }
  // Closes the one held (errors ignored) and takes `fd`.
  void reset(int fd = -1) noexcept;
  // Closes it now, for a caller that must know whether written data reached the file: 0 or the
  // error number (an interrupted close counts as done: the descriptor is gone either way). 0
  // when there was none.
  [[nodiscard]] int close() noexcept;
  // Gives the descriptor up unclosed, to an owner that takes it over (fdopendir, a stream).
  [[nodiscard]] int release() noexcept { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// Writes all of [data, data + n) to `fd`, continuing after interruptions and short writes.
// 0 or the error number (EIO when the system accepts no byte at all).
[[nodiscard]] int write_all(int fd, const void* data, std::size_t n);

// Creates or opens `path` with `flags` (O_WRONLY and O_CLOEXEC are added) and `mode`, writes all
// of [data, data + n) and closes it, reporting a failing close: 0 or the error number of the first step
// that failed. A file created and then not written whole stays behind; it is the caller's.
[[nodiscard]] int write_whole_file(const std::string& path, const void* data, std::size_t n, int flags, mode_t mode);

// Why open_regular_file refused a path.
enum class OpenStep {
  Open,     // open() failed: `error` says why
  Status,   // fstat() failed: `error` says why
  Folder,   // it is a folder (`error` is EISDIR)
  Special,  // a pipe, socket or device: never read, as one may block for ever (`error` is 0)
};
struct OpenFault {
  OpenStep step;
  int error;
};

struct RegularFile {
  Descriptor descriptor;
  struct stat status;
};

// Opens `path` for reading without blocking (a FIFO without a writer cannot hold the caller in
// open()), and keeps it only when it is a regular file. `extra_flags` are added to
// O_RDONLY | O_NONBLOCK | O_CLOEXEC (O_NOFOLLOW, say). Reads from the descriptor block as usual:
// a regular file never waits for a writer.
[[nodiscard]] Result<RegularFile, OpenFault> open_regular_file(const std::string& path, int extra_flags = 0);

// Reads `fd` from where it stands to its end, but never more than `limit` bytes, handing the
// bytes to `sink` piece by piece as they come; a sink answering false stops the read there (not
// an error). A caller that must tell a file longer than its cap asks for one byte more.
// Gives how many bytes it read, or the error number of a failed read.
using ReadSink = std::function<bool(std::span<const std::uint8_t>)>;
[[nodiscard]] Result<std::uint64_t, int> read_up_to(int fd, std::uint64_t limit, const ReadSink& sink);
// The same, gathered into one buffer, which starts with room for `size_hint` bytes (the file's
// size, say) and grows when the file turns out longer.
[[nodiscard]] Result<Bytes, int> read_up_to(int fd, std::uint64_t limit, std::uint64_t size_hint = 0);

}  // namespace quorlix
