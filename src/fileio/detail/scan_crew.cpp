/*
 * Runs one piece of work on a fixed set of threads, round after round, with two barriers pacing
 * them: `start_` lets every thread into work(i) together, and `done_` holds the caller until all
 * have finished. Helpers loop in serve. Each thread's exception goes into its own slot, and the
 * caller reads the slots after `done_`. The destructor sets `stopping_` and passes `start_` once
 * more, so each helper sees the flag and returns.
 */
#include "fileio/detail/scan_crew.h"

#include <algorithm>
#include <utility>

namespace quorlix::fileio::detail {

ScanCrew::ScanCrew(std::size_t wanted, std::function<void(std::size_t)> work)
    : work_(std::move(work)),
      start_(static_cast<std::ptrdiff_t>(std::max<std::size_t>(wanted, 1))),
      done_(static_cast<std::ptrdiff_t>(std::max<std::size_t>(wanted, 1))),
      errors_(std::max<std::size_t>(wanted, 1)) {
  helpers_.reserve(errors_.size() - 1);
  for (std::size_t i = 1; i < errors_.size(); ++i) {
    try {
      helpers_.emplace_back([this, i] { serve(i); });
    } catch (...) {
      // No thread to be had: the crew is the threads started so far, and the rounds count on no
      // others.
      for (std::size_t missing = i; missing < errors_.size(); ++missing) {
        // Each helper that never started drops out of both barriers; otherwise every phase would
        // wait forever for a thread that does not exist.
        start_.arrive_and_drop();
        done_.arrive_and_drop();
      }
      break;
    }
  }
}

ScanCrew::~ScanCrew() {
  stopping_ = true;
  start_.arrive_and_wait();
}  // the helpers return and are joined

void ScanCrew::run_round() {
  start_.arrive_and_wait();
  try {
    work_(0);
  } catch (...) {
    errors_[0] = std::current_exception();
  }
  done_.arrive_and_wait();
  std::exception_ptr thrown;
  for (auto& error : errors_) {
    // Keeps the error of the lowest-numbered thread, thread 0's first, and clears every slot so
    // the next round starts empty.
    if (!thrown) thrown = error;
    error = nullptr;
  }
  if (thrown) std::rethrow_exception(thrown);
}

void ScanCrew::serve(std::size_t i) {
  while (true) {
    start_.arrive_and_wait();
    if (stopping_) return;
    try {
      work_(i);
    } catch (...) {
      errors_[i] = std::current_exception();
    }
    done_.arrive_and_wait();
  }
}

}  // namespace quorlix::fileio::detail
