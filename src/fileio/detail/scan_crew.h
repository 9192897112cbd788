// A fixed set of threads that run one piece of work side by side, round after round: the
// background indexer scans each chunk's parts on one. Private to the engine.
//
// Helpers are started once and wait between rounds: with helpers started anew for every chunk,
// the last of them began its part up to 6 ms late on an eight-core virtual machine under load,
// as long as a part takes to scan, and over half of the indexing time went that way.
#pragma once

#include <barrier>
#include <cstddef>
#include <exception>
#include <functional>
#include <thread>
#include <vector>

namespace quorlix::fileio::detail {

class ScanCrew {
 public:
  // work(i) is what thread i does in a round; the thread that makes the crew is thread 0 and
  // runs the rounds. Starts up to `wanted` - 1 helpers: fewer when the system has no more threads
  // to give, down to none (then every round runs on the calling thread alone).
  ScanCrew(std::size_t wanted, std::function<void(std::size_t)> work);
  // Ends the helpers; call outside a round.
  ~ScanCrew();
  ScanCrew(const ScanCrew&) = delete;
  ScanCrew& operator=(const ScanCrew&) = delete;

  // Threads in the crew, the calling one included.
  [[nodiscard]] std::size_t size() const { return helpers_.size() + 1; }
  // Runs work(i) on every thread i of the crew at once and returns when all are done. What any
  // of them threw is thrown here, once all are done (the first thread's first). Only from the
  // thread that made the crew.
  void run_round();

 private:
  void serve(std::size_t i);

  std::function<void(std::size_t)> work_;
  std::barrier<> start_;
  std::barrier<> done_;
  bool stopping_ = false;                   // written before the last start, read after it
  std::vector<std::exception_ptr> errors_;  // one slot per thread, read after `done_`
  std::vector<std::jthread> helpers_;       // last, so that they are joined before the rest goes
};

}  // namespace quorlix::fileio::detail
