// The Markdown render in its own process: the same body as the render in the program, the widths
// carried exactly, the runaway documents that a line check cannot foresee stopped for time or
// memory with one text, a renderer killed from outside told apart from them, and nothing of a
// render left behind (no process, no descriptor).
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>
#include <vector>

#include "export/detail/markdown_child.h"
#include "export/export.h"

namespace quorlix::exporting {
namespace {

using namespace std::chrono_literals;

std::string repeat(std::string_view piece, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + piece.size());
  while (out.size() < bytes) out += piece;
  return out;
}

// The two shapes the parser takes quadratic time over, whatever their tables.
std::string alternating_rows(std::size_t bytes) { return repeat("a|b\n-|-|-\n", bytes); }
std::string broken_images(std::size_t bytes) { return repeat("![[]()", bytes); }

// A document as people write them: headings, prose with inline markup, lists, tasks, quotes,
// code, tables, footnotes and raw HTML, many times over.
std::string whole_document(int sections) {
  std::string out = "# Project notes\n\nIntro with *emphasis*, **strong**, `code`, ~~struck~~ and a [link](https://example.com).\n\n";
  for (int i = 0; i < sections; ++i) {
    auto n = std::to_string(i);
    out += "## Section " + n + "\n\nA paragraph about item " + n + " with a footnote[^f" + n + "] and <kbd>Ctrl</kbd>.\n\n";
    out += "- [ ] open " + n + "\n- [x] done\n  - nested *item*\n\n1. first\n2. second\n\n";
    out += "> A quote\n> | q | r |\n> |---|---|\n> | 1 | 2 |\n\n";
    out += "```cpp\nint main() { return a | b; }\n```\n\n";
    out += "| Name | Value | Note |\n|:-----|:-----:|-----:|\n| a" + n + " | 1 | x |\n| b | 2 | y |\n\n";
    out += "![alt](img/" + n + ".png \"title\")\n\n[^f" + n + "]: The note " + n + ".\n\n";
  }
  return out;
}

std::size_t open_descriptors() {
  std::size_t n = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir)) ++n;
    ::closedir(dir);
  }
  return n;
}

bool no_child_left() {
  int status = 0;
  return ::waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}

TEST(ContainedMarkdown, RendersTheSameBodyAsTheProgram) {
  using W = std::optional<std::vector<double>>;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::string source;
    TableWidths widths;
  };
  const Case cases[] = {
      {"empty", "", {}},
      {"a whole document", whole_document(200), {W{{1, 1}}, std::nullopt, W{{0.1, 1.0 / 3, 1e-300}}, W{{1, 2, 3}}}},
      {"widths that only read back exactly",
       whole_document(2),
       {W{{0.1, 0.2}}, W{{1.0 / 3, 2.0 / 3, 1e300}}, W{{5e-324, 1}}, W{{1, 1}}, W{{nan, 1, 1}}}},
      {"an empty width list", "| a |\n|---|\n| 1 |\n", {W{std::vector<double>{}}}},
      {"no final line break, CR line ends", "# T\r\rtext | x\r-|-\r1|2", {W{{1, 3}}}},
      {"text that looks like the header", "3\n-\n1 2\n\nbody\n", {W{{1, 1}}}},
      {"NUL bytes and invalid UTF-8", std::string("a\0b \xff\xfe c\n", 9), {}},
  };
  auto descriptors = open_descriptors();
  for (const auto& c : cases) {
    auto contained = render_markdown_contained(c.source, c.widths, 60s);
    ASSERT_TRUE(contained) << c.name << ": " << contained.error();
    EXPECT_EQ(*contained, render_markdown(c.source, c.widths)) << c.name;
  }
  EXPECT_EQ(open_descriptors(), descriptors);
  EXPECT_TRUE(no_child_left());
}

TEST(ContainedMarkdown, TheInputReadsBackAsSent) {
  using W = std::optional<std::vector<double>>;
  TableWidths widths = {std::nullopt, W{{0.1, 1.0 / 3, 1e-300, -2.5, 1e308}}, W{std::vector<double>{}}, W{{42}}};
  auto input = detail::encode_render_input("1\n-\n# body", widths);
  auto decoded = detail::decode_render_input(input);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(input.substr(decoded->source_at), "1\n-\n# body");
  ASSERT_EQ(decoded->widths.size(), widths.size());
  for (std::size_t i = 0; i < widths.size(); ++i) EXPECT_EQ(decoded->widths[i], widths[i]) << i;

  for (std::string_view malformed : {"", "x\n", "1\n", "2\n-\n", "1\n1 x\n", "1\n1  2\n", "-1\n", "99999999999999999999\n", "1 \n-\n"})
    EXPECT_FALSE(detail::decode_render_input(malformed)) << malformed;
}

TEST(ContainedMarkdown, ARunawayRenderIsStoppedAtItsDeadlineAndTheNextOneRuns) {
  for (const auto& source : {alternating_rows(1 << 20), broken_images(1 << 20)}) {
    auto stopped = render_markdown_contained(source, {}, 2s);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), kTooComplexText);
    auto next = render_markdown_contained("# Next\n", {}, 60s);
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(*next, "<h1>Next</h1>\n");
  }
  EXPECT_TRUE(no_child_left());
}

TEST(ContainedMarkdown, ARenderPastItsAddressSpaceEnds) {
  if (!detail::kAddressSpaceLimited) GTEST_SKIP() << "a sanitizer build sets no address-space limit";
  // 400 KB that the parser fills to 20 million cells, several gigabytes: past the limit
  // within seconds, long before the deadline.
  std::string source = repeat("x|", 200) + "\n" + repeat("-|", 200) + "\n" + repeat("x\n", 400'000);
  auto stopped = render_markdown_contained(source, {}, 60s);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), kTooComplexText);
}

// The renderers this process started and has not reaped yet.
std::vector<pid_t> renderer_children() {
  std::vector<pid_t> found;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  while (dirent* entry = ::readdir(proc)) {
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: the name may hold spaces, so read from its closing parenthesis.
    auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == ::getpid() && line.substr(open + 1, close - open - 1).starts_with("quorlix-markdow") && state != 'Z')
      found.push_back(static_cast<pid_t>(std::stoi(line.substr(0, open))));
  }
  ::closedir(proc);
  return found;
}

// A renderer killed by another program (kill -9, the out-of-memory killer's SIGKILL) did not
// find the document too complex: the reply says that it stopped, and the next render runs.
TEST(ContainedMarkdown, ARendererKilledFromOutsideSaysItStopped) {
  for (int signal : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(signal);
    Result<std::string> result;
    std::thread render([&] { result = render_markdown_contained(alternating_rows(1 << 20), {}, 600s); });
    std::vector<pid_t> children;
    for (int tries = 0; tries < 6000 && children.empty(); ++tries) {
      std::this_thread::sleep_for(10ms);
      children = renderer_children();
    }
    ASSERT_EQ(children.size(), 1u);
    ASSERT_EQ(::kill(children[0], signal), 0);
    render.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), kRendererStoppedText);
    auto next = render_markdown_contained("# Next\n", {}, 60s);
    ASSERT_TRUE(next) << next.error();
  }
  EXPECT_TRUE(no_child_left());
}

// Which endings are the limits' own: the CPU limit (its signal, or the kernel's kill at the hard
// limit, after the CPU time ran out), and the address-space limit (an allocation or a stack that
// could not grow). A kill before the CPU time ran out came from outside.
TEST(ContainedMarkdown, TheLimitsEndingsAreToldFromAKillFromOutside) {
  const auto limits = detail::render_limits(1000, 60s);
  struct Case {
    int signal;
    std::chrono::microseconds cpu;
    bool limits;
  } cases[] = {
      {SIGXCPU, 61s, true},           {SIGKILL, 62s, true},    {SIGKILL, 61s, true},  {SIGABRT, 1s, true}, {SIGSEGV, 1s, true},
      {SIGKILL, 60'999'999us, false}, {SIGKILL, 300ms, false}, {SIGTERM, 62s, false}, {SIGINT, 1s, false}, {SIGHUP, 0s, false},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::ended_by_limits(c.signal, c.cpu, limits), c.limits) << c.signal << " " << c.cpu.count();
}

TEST(ContainedMarkdown, LimitsFollowTheSource) {
  auto small = detail::render_limits(0, 60s), large = detail::render_limits(100 << 20, 60s);
  EXPECT_EQ(small.cpu_seconds, 61u);
  EXPECT_EQ(small.address_space, std::uint64_t{2} << 30);
  EXPECT_EQ(large.address_space, (std::uint64_t{2} << 30) + 64 * (std::uint64_t{100} << 20));
  EXPECT_GT(detail::render_limits(std::numeric_limits<std::size_t>::max(), 60s).address_space, large.address_space);
}

TEST(ContainedMarkdown, TheRendererIsFoundBesideTheProgram) {
  EXPECT_EQ(detail::renderer_beside("/opt/quorlix/bin/quorlix"), "/opt/quorlix/libexec/quorlix-markdown");
  EXPECT_EQ(detail::renderer_beside("/home/me/src/build/quorlix"), "/home/me/src/build/quorlix-markdown");
  EXPECT_EQ(detail::renderer_beside("/home/me/build/quorlix-invoke"), "/home/me/build/quorlix-markdown");
}

TEST(ContainedMarkdown, AMissingRendererSaysSo) {
  detail::use_markdown_renderer("/nonexistent/quorlix-markdown");
  auto failed = render_markdown_contained("# T\n", {}, 60s);
  detail::use_markdown_renderer(QUORLIX_MARKDOWN_RENDERER);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "couldn't start the Markdown renderer /nonexistent/quorlix-markdown: " + os_error_text(ENOENT));
  EXPECT_TRUE(render_markdown_contained("# T\n", {}, 60s));
}

// Stopping is for good, so it runs in a process of its own.
TEST(ContainedMarkdownDeathTest, StoppingEndsARunningRenderAndRefusesNewOnes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atomic<bool> done{false};
        Result<std::string> result;
        std::thread render([&] {
          result = render_markdown_contained(alternating_rows(1 << 20), {}, 600s);
          done = true;
        });
        // Stopped while it runs or before it starts, it answers at once, not at its deadline.
        std::this_thread::sleep_for(300ms);
        stop_markdown_renders();
        render.join();
        bool refused = !render_markdown_contained("# T\n", {}, 60s);
        std::_Exit(done && !result && result.error() == kTooComplexText && refused && no_child_left() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quorlix::exporting
