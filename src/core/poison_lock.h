// A mutex that remembers a holder that failed inside it.
//
// C++ mutexes don't poison. Commands must still refuse to work on state that a failed holder
// may have left half-changed, so a guard marks its lock poisoned when an exception unwinds
// through it; later lockers get an error instead of the data.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <string>

#include "core/result.h"

namespace quorlix {

template <class T>
class PoisonLock {
 public:
  class Guard {
   public:
    Guard(PoisonLock& owner) : owner_(&owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}
    Guard(Guard&& other) noexcept = default;
    ~Guard() {
      if (owner_ && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
    }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    PoisonLock* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  PoisonLock() = default;
  explicit PoisonLock(T value) : value_(std::move(value)) {}

  // Fails with `poisoned_text` when a holder failed inside.
  Result<Guard> lock(const char* poisoned_text = "poisoned lock: another task failed inside") {
    Guard guard(*this);
    if (poisoned_) return std::unexpected(std::string(poisoned_text));
    return guard;
  }
  // For the few callers documented to use a poisoned lock's data as it is.
  Guard lock_anyway() { return Guard(*this); }
  [[nodiscard]] bool poisoned() const { return poisoned_; }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

}  // namespace quorlix
