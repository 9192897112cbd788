// A downloaded package's bytes, held in memory up to a cap fixed when the download starts.
//
// The cap is reserved as address space only, so the package grows in place: no copy while it
// grows, and a download that runs past the cap fails at the cap instead of doubling its memory
// on the way. Move-only; any thread may read it once it is complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/result.h"

namespace quorlix::updater {

class Package {
 public:
  Package() = default;
  // Reserves `cap` bytes of address space; fails with the system's text.
  [[nodiscard]] static Result<Package> with_cap(std::uint64_t cap);
  // A package of exactly these bytes (tests, and the install helper's file).
  [[nodiscard]] static Result<Package> copy_of(std::span<const std::uint8_t> bytes);

  Package(Package&& other) noexcept;
  Package& operator=(Package&& other) noexcept;
  Package(const Package&) = delete;
  Package& operator=(const Package&) = delete;
  ~Package();

  // Fails, appending nothing, when the bytes would pass the cap:
  // "The update package is larger than 512 MiB; the download was stopped." (the cap, in MiB
  // when it is a whole number of them)
  [[nodiscard]] Result<void> append(std::span<const std::uint8_t> bytes);

  [[nodiscard]] std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
  [[nodiscard]] std::size_t size() const { return size_; }

 private:
  void release();
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t cap_ = 0;
};

}  // namespace quorlix::updater
