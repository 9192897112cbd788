// The dispatcher: names match byte for byte, a Main body runs before dispatch returns, a task
// body on a worker, and a body that throws answers with its message instead of crossing the
// bridge. (Which command of the program runs where is checked through the harness:
// tests/blackbox/test_dispatch.py.)
#include "commands/command_table.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>

#include "host/headless/headless_host.h"

namespace quorlix::commands {
namespace {

Result<Json> answer_thread(Invocation& inv) { return Json(inv.host.on_main_thread() ? "main" : "worker"); }
Result<Json> throws(Invocation&) { throw std::runtime_error("the body failed"); }

class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    table.add("where", RunKind::Main, answer_thread);
    table.add("where_task", RunKind::Task, answer_thread);
    table.add("where_blocking", RunKind::TaskBlocking, answer_thread);
    table.add("boom", RunKind::Main, throws);
    table.add("boom_task", RunKind::Task, throws);
  }
  // Dispatches as the host would and waits for the answer; nothing when the name is unknown.
  std::optional<Result<Json>> call(const std::string& name, bool* answered_inline = nullptr) {
    auto promise = std::make_shared<std::promise<Result<Json>>>();
    auto answer = promise->get_future();
    host::CommandCall call{name, Json::object(), "main", host::Reply([promise](Result<Json> r) { promise->set_value(std::move(r)); })};
    if (!dispatch_command(table, host, call)) return std::nullopt;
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
