// The raise of the descriptor limit at start, and the limit a child gets. In child processes, so
// that the test program's own limit stays as it was.
#include "core/descriptor_limit.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

extern char** environ;

namespace quorlix {
namespace {

// "Max open files" of /proc/<pid>/limits: the soft limit, the hard limit.
std::pair<std::string, std::string> open_files_limits(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Max open files", 0) != 0) continue;
    std::istringstream fields(line.substr(14));
    std::string soft, hard;
    fields >> soft >> hard;
    return {soft, hard};
  }
  return {};
}

// Started under a soft limit of 512 (the hard one as it is): the program raises it, a child gets
// 512 back, and a second raise keeps the limit the program started with.
TEST(DescriptorLimitDeathTest, RaisedAtStartAndGivenBackToChildren) {
  GTEST_FLAG_SET(death_test_style, "fast");
  auto scenario = [] {
    rlimit now{};
    if (::getrlimit(RLIMIT_NOFILE, &now) != 0 || (now.rlim_max != RLIM_INFINITY && now.rlim_max <= 512)) std::exit(3);
    rlimit started{512, now.rlim_max};
    if (::setrlimit(RLIMIT_NOFILE, &started) != 0) std::exit(4);
    raise_descriptor_limit();
    if (descriptor_limit() <= 512 || starting_descriptor_limit() != 512) std::exit(5);
    raise_descriptor_limit();
    if (starting_descriptor_limit() != 512) std::exit(6);
    const auto raised = std::to_string(descriptor_limit());
    if (open_files_limits(::getpid()).first != raised) std::exit(7);

    char sleep_program[] = "/bin/sleep", seconds[] = "30";
    char* argv[] = {sleep_program, seconds, nullptr};
    pid_t child = 0;
    if (::posix_spawn(&child, argv[0], nullptr, nullptr, argv, environ) != 0) std::exit(8);
    const bool given = give_starting_descriptor_limit(child);
    const auto limits = open_files_limits(child);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    if (!given || limits.first != "512") std::exit(9);
    // The child's hard limit is the program's, as it would have been.
    if (limits.second != open_files_limits(::getpid()).second) std::exit(10);
    std::exit(0);
  };
  EXPECT_EXIT(scenario(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quorlix
