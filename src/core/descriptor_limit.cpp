#include "core/descriptor_limit.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <fstream>

namespace quorlix {

namespace {

// 0 until raised.
std::atomic<std::uint64_t> g_starting{0};

// RLIM_INFINITY is no value the system accepts for descriptors: the most it gives a process is
// fs/nr_open.
rlim_t most_per_process(rlim_t hard) {
  if (hard != RLIM_INFINITY) return hard;
  std::uint64_t nr_open = 1'048'576;
  std::ifstream("/proc/sys/fs/nr_open") >> nr_open;
  return static_cast<rlim_t>(nr_open);
}

}  // namespace

void raise_descriptor_limit() {
  rlimit now{};
  if (::getrlimit(RLIMIT_NOFILE, &now) != 0) return;
  std::uint64_t expected = 0;
  // A second call keeps the limit the program started with.
  if (!g_starting.compare_exchange_strong(expected, static_cast<std::uint64_t>(now.rlim_cur))) return;
  const rlim_t wanted = most_per_process(now.rlim_max);
  if (now.rlim_cur >= wanted) return;
  rlimit raised{wanted, now.rlim_max};
  (void)::setrlimit(RLIMIT_NOFILE, &raised);
}

std::uint64_t descriptor_limit() {
  rlimit now{};
  if (::getrlimit(RLIMIT_NOFILE, &now) != 0) return 1024;
  return static_cast<std::uint64_t>(now.rlim_cur);
}

std::uint64_t starting_descriptor_limit() {
  const std::uint64_t starting = g_starting.load();
  return starting != 0 ? starting : descriptor_limit();
}

bool give_starting_descriptor_limit(pid_t child) {
  const std::uint64_t starting = g_starting.load();
  if (starting == 0) return true;  // never raised: the child has it already
  rlimit now{};
  if (::prlimit(child, RLIMIT_NOFILE, nullptr, &now) != 0) return false;
  rlimit given{std::min<rlim_t>(static_cast<rlim_t>(starting), now.rlim_max), now.rlim_max};
  return ::prlimit(child, RLIMIT_NOFILE, &given, nullptr) == 0;
}

}  // namespace quorlix
