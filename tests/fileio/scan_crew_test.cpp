// The crew that scans a chunk's parts: each thread does its own share of every round, the same
// helpers serve round after round, and what a thread throws comes out of the round.
#include "fileio/detail/scan_crew.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

using quorlix::fileio::detail::ScanCrew;

namespace {

TEST(ScanCrew, EveryThreadDoesItsShareOfEveryRoundOnTheSameThreads) {
  constexpr std::size_t kThreads = 4;
  std::vector<int> rounds_done(kThreads, 0);
  std::vector<std::thread::id> ids(kThreads);
  std::vector<std::vector<std::thread::id>> seen(kThreads);
  int round = 0;
  ScanCrew crew(kThreads, [&](std::size_t i) {
    // Each slot is its own thread's; `round` was set before the round started.
    rounds_done[i] = round + 1;
    seen[i].push_back(std::this_thread::get_id());
  });
  ASSERT_EQ(crew.size(), kThreads);
  for (round = 0; round < 50; ++round) {
    crew.run_round();
    for (std::size_t i = 0; i < kThreads; ++i) EXPECT_EQ(rounds_done[i], round + 1) << "thread " << i;
  }
  EXPECT_EQ(seen[0], std::vector<std::thread::id>(50, std::this_thread::get_id()));
  for (std::size_t i = 1; i < kThreads; ++i) {
    ASSERT_EQ(seen[i].size(), 50u);
    EXPECT_NE(seen[i][0], std::this_thread::get_id());
    EXPECT_EQ(seen[i], std::vector<std::thread::id>(50, seen[i][0])) << "helper " << i << " was replaced";
  }
}

TEST(ScanCrew, OneThreadIsTheCallerAlone) {
  for (std::size_t wanted : {0u, 1u}) {
    std::vector<std::thread::id> seen;
    ScanCrew crew(wanted, [&](std::size_t i) {
      EXPECT_EQ(i, 0u);
      seen.push_back(std::this_thread::get_id());
    });
    EXPECT_EQ(crew.size(), 1u);
    crew.run_round();
    crew.run_round();
    EXPECT_EQ(seen, std::vector<std::thread::id>(2, std::this_thread::get_id()));
  }
}

// A helper's exception waits for the others to finish their share, comes out of the round, and
// leaves the crew able to go on and to end.
TEST(ScanCrew, AThrowComesOutOfTheRoundOnceAllAreDone) {
  std::atomic<int> finished{0};
  bool fail = true;
  ScanCrew crew(3, [&](std::size_t i) {
    if (i == 2 && fail) throw std::runtime_error("slice 2 failed");
    std::this_thread::sleep_for(std::chrono::milliseconds(i == 0 ? 20 : 0));
    ++finished;
  });
  ASSERT_EQ(crew.size(), 3u);
  try {
    crew.run_round();
    ADD_FAILURE() << "nothing was thrown";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "slice 2 failed");
  }
  EXPECT_EQ(finished.load(), 2);
  fail = false;
  crew.run_round();
  EXPECT_EQ(finished.load(), 5);
}

}  // namespace
