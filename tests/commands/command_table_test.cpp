// The dispatcher: names match byte for byte, a Main body runs before dispatch returns, a task
// body on a worker, long tasks never hold the workers, serial calls run one at a time in the
// order they came, and a body that throws answers with its message instead of crossing the bridge. (Which command of the program runs where
// is checked through the harness: tests/blackbox/test_dispatch.py.)
#include "commands/command_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "host/headless/headless_host.h"

namespace quorlix::commands {
namespace {

Result<Json> answer_thread(Invocation& inv) { return Json(inv.host.on_main_thread() ? "main" : "worker"); }
Result<Json> throws(Invocation&) { throw std::runtime_error("the body failed"); }

// A stand-in for a search through gigabytes: runs until the test lets it go.
std::shared_future<void> g_let_go;
Result<Json> held(Invocation&) {
  g_let_go.wait();
  return Json(nullptr);
}

// A serial body that notes the order it ran in and whether another serial body ran beside it.
struct SerialLog {
  std::mutex mutex;
  std::vector<int> order;  // guarded by mutex
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
};
SerialLog* g_serial_log = nullptr;
Result<Json> noted(Invocation& inv) {
  if (g_serial_log->running.fetch_add(1) != 0) g_serial_log->overlapped = true;
  // Long enough that a second worker, were there one, would start beside it.
  std::this_thread::sleep_for(std::chrono::microseconds(200));
  {
    std::lock_guard lock(g_serial_log->mutex);
    g_serial_log->order.push_back(std::get<Json>(inv.call.payload)["n"].get<int>());
  }
  g_serial_log->running.fetch_sub(1);
  return Json(inv.host.on_main_thread() ? "main" : "worker");
}

class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    table.add("where", RunKind::Main, answer_thread);
    table.add("where_task", RunKind::Task, answer_thread);
    table.add("where_blocking", RunKind::TaskWithBlockingJob, answer_thread);
    table.add("boom", RunKind::Main, throws);
    table.add("boom_task", RunKind::Task, throws);
    table.add("where_long", RunKind::LongTask, answer_thread);
    table.add("held_long", RunKind::LongTask, held);
    table.add("noted_serial", RunKind::Serial, noted);
  }
  // Dispatches as the host would; its answer will come through the future. Nothing when the
  // name is unknown.
  std::optional<std::future<Result<Json>>> send(const std::string& name, Json args = Json::object()) {
    auto promise = std::make_shared<std::promise<Result<Json>>>();
    auto answer = promise->get_future();
    host::CommandCall call{name, std::move(args), "main", host::Reply([promise](Result<Json> r) { promise->set_value(std::move(r)); })};
    if (!dispatch_command(table, host, call)) return std::nullopt;
    return answer;
  }
  // Dispatches as the host would and waits for the answer; nothing when the name is unknown.
  std::optional<Result<Json>> call(const std::string& name, bool* answered_inline = nullptr) {
    auto sent = send(name);
    if (!sent) return std::nullopt;
    auto& answer = *sent;
    if (answered_inline) *answered_inline = answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return std::nullopt;
    return answer.get();
  }

  host::HeadlessHost host;
  CommandTable table;
};

TEST_F(Dispatch, RunKindsDecideTheThread) {
  bool inline_answer = false;
  EXPECT_EQ(call("where", &inline_answer)->value(), "main");
  EXPECT_TRUE(inline_answer);
  EXPECT_EQ(call("where_task")->value(), "worker");
  EXPECT_EQ(call("where_blocking")->value(), "worker");
  EXPECT_EQ(call("where_long")->value(), "worker");
}

TEST_F(Dispatch, LongTasksNeverHoldTheWorkers) {
  std::promise<void> let_go;
  g_let_go = let_go.get_future().share();
  struct LetGo {
    std::promise<void>& p;
    ~LetGo() { p.set_value(); }  // also when an expectation below fails, so the pools can end
  } guard{let_go};
  // Twice as many long tasks as there are workers, every one of them held.
  std::vector<std::future<Result<Json>>> long_answers;
  for (unsigned i = 0; i < 2 * std::max(2u, std::thread::hardware_concurrency()); ++i) long_answers.push_back(*send("held_long"));
  auto task = send("where_task");
  ASSERT_EQ(task->wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(task->get().value(), "worker");
  for (auto& answer : long_answers) EXPECT_NE(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
}

TEST_F(Dispatch, SerialCallsRunOneAtATimeInTheOrderTheyCame) {
  SerialLog log;
  g_serial_log = &log;
  std::vector<std::future<Result<Json>>> answers;
  for (int n = 0; n < 64; ++n) answers.push_back(*send("noted_serial", Json{{"n", n}}));
  for (auto& answer : answers) {
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(answer.get().value(), "worker");
  }
  std::vector<int> expected(64);
  std::iota(expected.begin(), expected.end(), 0);
  std::lock_guard lock(log.mutex);
  EXPECT_EQ(log.order, expected);
  EXPECT_FALSE(log.overlapped);
}

TEST_F(Dispatch, NamesMatchExactly) {
  for (const char* name : {"Where", "where ", "", "wher"}) EXPECT_FALSE(call(name)) << name;
  EXPECT_EQ(table.find("where_task")->run, RunKind::Task);
  EXPECT_EQ(table.find("nope"), nullptr);
}

TEST_F(Dispatch, AThrowingBodyAnswersWithItsMessage) {
  for (const char* name : {"boom", "boom_task"}) {
    auto answer = call(name);
    ASSERT_TRUE(answer) << name;
    ASSERT_FALSE(*answer) << name;
    EXPECT_EQ(answer->error(), "the body failed") << name;
  }
}

}  // namespace
}  // namespace quorlix::commands
