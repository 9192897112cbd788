/*
 * Implements descriptor ownership and the plain read and write loops the header declares.
 * Descriptor closes whatever it holds when reset or dropped, so the early returns in
 * write_whole_file and open_regular_file close the file on their way out. write_whole_file alone
 * calls close() explicitly, because only then is a failing close reported. Both read_up_to forms
 * retry interrupted reads and stop at end of file or at the limit, whichever comes first.
 */
#include "core/descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <vector>

namespace quorlix {

namespace {
// Reads go through a buffer of this size when the caller gathers pieces itself.
constexpr std::size_t kReadPiece = 1 << 20;
}  // namespace

void Descriptor::reset(int fd) noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int Descriptor::close() noexcept {
  const int fd = std::exchange(fd_, -1);
  // The exchange comes first, so the object holds -1 whatever ::close answers; errno is read only
  // when ::close returned non-zero, and EINTR counts as closed.
  if (fd < 0 || ::close(fd) == 0 || errno == EINTR) return 0;
  return errno;
}

int write_all(int fd, const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write that accepts nothing while bytes remain would loop for ever, so it ends as EIO.
    if (w == 0) return EIO;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return 0;
}

int write_whole_file(const std::string& path, const void* data, std::size_t n, int flags, mode_t mode) {
  // When open fails, the Descriptor holds -1 and errno is still open's.
  Descriptor file(::open(path.c_str(), flags | O_WRONLY | O_CLOEXEC, mode));
  if (!file.valid()) return errno;
  // Returning here lets the destructor close the file and drop any close error, so the write's own
  // error is the one reported.
  if (int err = write_all(file.get(), data, n)) return err;
  // Only a write that went through whole reaches this close, and its result is the function's
  // result.
  return file.close();
}

Result<RegularFile, OpenFault> open_regular_file(const std::string& path, int extra_flags) {
  RegularFile file{Descriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | extra_flags)), {}};
  if (!file.descriptor.valid()) return std::unexpected(OpenFault{OpenStep::Open, errno});
  if (::fstat(file.descriptor.get(), &file.status) != 0) return std::unexpected(OpenFault{OpenStep::Status, errno});
  // A folder is checked before the general non-regular case, so it gets its own step and EISDIR.
  if (S_ISDIR(file.status.st_mode)) return std::unexpected(OpenFault{OpenStep::Folder, EISDIR});
  if (!S_ISREG(file.status.st_mode)) return std::unexpected(OpenFault{OpenStep::Special, 0});
  return file;
}

Result<std::uint64_t, int> read_up_to(int fd, std::uint64_t limit, const ReadSink& sink) {
  // The buffer is at most kReadPiece and never larger than `limit`; with a limit of 0 it is empty
  // and the loop never runs.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(limit, kReadPiece)));
  std::uint64_t done = 0;
  while (done < limit) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(limit - done, buffer.size()));
    const ssize_t n = ::read(fd, buffer.data(), want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) break;
    done += static_cast<std::uint64_t>(n);
    // `done` already counts this piece, so a sink that stops here still has its bytes counted.
    if (!sink(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)))) break;
  }
  return done;
}

Result<Bytes, int> read_up_to(int fd, std::uint64_t limit, std::uint64_t size_hint) {
  // Straight into the result: one more byte than the hint, so that a file of exactly the hinted
  // size ends with a read of nothing rather than a copy into a grown buffer.
  Bytes out(static_cast<std::size_t>(std::min(limit, size_hint) + (size_hint < limit ? 1 : 0)));
  std::uint64_t got = 0;
  while (got < limit) {
    // Growth doubles with a floor of 4096, capped at `limit`: with no hint and a limit of 10000,
    // the buffer starts at 1 byte and then grows to 4096, 8192 and 10000.
    if (got == out.size())
      out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(limit, std::max<std::uint64_t>(out.size() * 2, 4096))));
    const ssize_t n = ::read(fd, out.data() + got, static_cast<std::size_t>(out.size() - got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) break;
    got += static_cast<std::uint64_t>(n);
  }
  // Drops the room never filled: with a hint of 100, a 100-byte file leaves 101 bytes of room, and
  // the next read returns 0.
  out.resize(static_cast<std::size_t>(got));
  return out;
}

}  // namespace quorlix
