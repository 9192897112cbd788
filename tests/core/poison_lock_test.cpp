/*
 * Tests PoisonLock<T>. lock() returns a guard, or returns an error carrying the given text once a
 * holder's scope has ended by throwing. lock_anyway() still hands out the data as that holder left
 * it. A lock taken while an unrelated exception is already unwinding leaves the lock unpoisoned.
 */
#include "core/poison_lock.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quorlix {
namespace {

TEST(PoisonLock, AHolderThatThrowsPoisonsTheLockForLaterLockers) {
  PoisonLock<int> lock(1);
  {
    auto guard = lock.lock();
    ASSERT_TRUE(guard);
    **guard = 2;
  }
  EXPECT_FALSE(lock.poisoned());
  try {
    auto guard = lock.lock();
    **guard = 3;
    throw std::runtime_error("failed half-way");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(lock.poisoned());
  auto refused = lock.lock("state poisoned");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "state poisoned");
  // The few callers allowed to see the data as the failed holder left it.
  EXPECT_EQ(*lock.lock_anyway(), 3);
}

TEST(PoisonLock, AnExceptionAlreadyInFlightDoesNotPoison) {
  PoisonLock<int> lock;
  struct LocksWhileUnwinding {
    PoisonLock<int>& lock;
    // This destructor runs during unwinding, and taking and releasing the lock here must not count
    // as a holder that failed.
    ~LocksWhileUnwinding() { (void)lock.lock(); }
  };
  try {
    LocksWhileUnwinding locker{lock};
    throw std::runtime_error("unrelated");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(lock.poisoned());
}

}  // namespace
}  // namespace quorlix
