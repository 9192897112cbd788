/*
 * Holds a package in one anonymous private mapping reserved at its full cap, so appends copy into
 * place and never reallocate. with_cap makes the mapping, append fills it from size_ onward, and
 * release unmaps it. A move hands the mapping over and empties the source, so only one Package
 * unmaps it.
 */
#include "updater/package.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace quorlix::updater {

namespace {
constexpr std::size_t kMiB = 1024 * 1024;
std::string size_text(std::size_t bytes) {
  // For example, 536870912 gives "512 MiB" and 1000 gives "1000 bytes".
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}
}  // namespace

Result<Package> Package::with_cap(std::uint64_t cap) {
  Package p;
  // A zero cap gives a package with no mapping; any non-empty append to it then fails, because
  // cap_ - size_ is 0.
  if (cap == 0) return p;
  // Untouched pages of the reservation cost nothing; each is backed when first written.
  void* mem = ::mmap(nullptr, cap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mem == MAP_FAILED) return std::unexpected("cannot reserve memory for the update package: " + os_error_text(errno));
  p.data_ = static_cast<std::uint8_t*>(mem);
  p.cap_ = cap;
  return p;
}

Result<Package> Package::copy_of(std::span<const std::uint8_t> bytes) {
  QX_TRY(p, with_cap(bytes.size()));
  if (auto appended = p.append(bytes); !appended) return std::unexpected(appended.error());
  return p;
}

Package::Package(Package&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)), cap_(std::exchange(other.cap_, 0)) {}

Package& Package::operator=(Package&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    cap_ = std::exchange(other.cap_, 0);
  }
  return *this;
}

Package::~Package() { release(); }

void Package::release() {
  // The whole reservation is unmapped, not just the bytes written.
  if (data_) ::munmap(data_, cap_);
  data_ = nullptr;
  size_ = cap_ = 0;
}

Result<void> Package::append(std::span<const std::uint8_t> bytes) {
  // Written as cap_ - size_, which cannot underflow because size_ never passes cap_, so the
  // comparison cannot overflow. A failing append copies nothing.
  if (bytes.size() > cap_ - size_)
    return std::unexpected("The update package is larger than " + size_text(cap_) + "; the download was stopped.");
  if (!bytes.empty()) std::memcpy(data_ + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
  return {};
}

}  // namespace quorlix::updater
