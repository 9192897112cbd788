#include "host/host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "../support/sanitizer_scale.h"
#include "host/headless/headless_host.h"

namespace quorlix::host {
namespace {

struct Answer {
  std::optional<Result<Json>> value;
  Reply reply() {
    return Reply([this](Result<Json> r) { value = std::move(r); });
  }
};

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.set_invoke_key("k3y");
    PermissionTable table;
    table.grant("plugin:window|close", {{"main", "window-*"}});
    table.grant("plugin:event|listen", {{"main", "window-*"}});
    host.set_permissions(table);
    host.set_invoke_handler([this](CommandCall& call) {
      if (call.command != "ping") return false;
      ++handled;
      call.reply.resolve(Json("pong"));
      return true;
    });
    host.start({WindowSpec{"main", "index.html"}, WindowSpec{"window-3", "index.html"}, WindowSpec{"quorlix-export-1", "x.html"},
                WindowSpec{"other", "index.html"}});
  }
  Result<Json> send(PageMessage m) {
    Answer a;
    m.reply = a.reply();
    host.handle_page_message(std::move(m));
    host.drain();
    return a.value.value_or(std::unexpected(std::string("unanswered")));
  }
  PageMessage message(std::string window, std::string command, std::string key = "k3y",
                      std::string origin = "quorlix://localhost/index.html") {
    return PageMessage{std::move(key), std::move(origin), std::move(window), std::move(command), Json::object(), {}};
  }

  HeadlessHost host;
  int handled = 0;
};

TEST_F(HostTest, RefusesCallsThatFailTheChecksBeforeAnyCommandRuns) {
  struct Case {
    PageMessage m;
    std::string text;
  };
  Case cases[] = {
      {message("main", "ping", "wrong"), "the call did not carry this run's invoke key"},
      {message("main", "ping", ""), "the call did not carry this run's invoke key"},
      {message("main", "ping", "k3y!"), "the call did not carry this run's invoke key"},
      {message("main", "ping", "k3y", "https://example.com/"), "only the Quorlix page may call the back end"},
      {message("main", "ping", "k3y", "file:///tmp/x.html"), "only the Quorlix page may call the back end"},
      {message("quorlix-export-1", "ping"), "export views may not call the back end"},
      {message("other", "plugin:window|close"), "plugin:window|close not allowed on window other"},
      {message("main", "plugin:fs|read_dir"), "plugin:fs|read_dir not allowed on window main"},
      {message("main", "plugin:updater|check"), "plugin:updater|check not allowed on window main"},
  };
  for (auto& c : cases) {
    auto r = send(std::move(c.m));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.text);
  }
  EXPECT_EQ(handled, 0);
  EXPECT_TRUE(host.has_window("main"));
  EXPECT_TRUE(host.has_window("other"));
}

TEST_F(HostTest, RoutesOwnCommandsAndAnswersUnknownNames) {
  EXPECT_EQ(send(message("window-3", "ping")).value(), Json("pong"));
  EXPECT_EQ(send(message("main", "pong")).error(), "Command pong not found");
  EXPECT_EQ(host.busy(), 0);
}

TEST_F(HostTest, GrantedHostCommandRunsForMatchingWindows) {
  auto m = message("window-3", "plugin:window|close");
  EXPECT_EQ(send(std::move(m)).value(), Json(nullptr));
  EXPECT_FALSE(host.has_window("window-3"));
}

TEST_F(HostTest, EventsReachOnlyListeningWindowsOfTheTarget) {
  auto listen = [&](std::string window, std::string event, int callback) {
    auto m = message(window, "plugin:event|listen");
    m.payload = Json{{"event", event}, {"handler", callback}};
    return send(std::move(m));
  };
  ASSERT_TRUE(listen("main", "menu-action", 5).has_value());
  EXPECT_TRUE(host.has_listener("main", "menu-action"));
  EXPECT_FALSE(host.has_listener("window-3", "menu-action"));
  ASSERT_TRUE(host.destroy("main").has_value());
  EXPECT_FALSE(host.has_listener("main", "menu-action"));  // a destroyed window's listeners go with it
}

// Page messages as the web view hands them over, read on the main thread only while short.
class PageMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    host.set_invoke_key("k3y");
    host.set_invoke_handler([this](CommandCall& call) {
      // Runs where quick commands run: on the main thread, as it hands the call on.
      EXPECT_TRUE(host.on_main_thread());
      const auto* args = std::get_if<Json>(&call.payload);
      seen.push_back(call.command + (args && args->contains("n") ? ":" + (*args)["n"].dump() : std::string()));
      if (long_page_message_arriving()) arriving_when_handled.push_back(seen.back());
      call.reply.resolve(Json(call.command));
      return true;
    });
    host.start({WindowSpec{"main", "index.html"}, WindowSpec{"window-1", "index.html"}});
  }
  void receive(std::string window, std::string text) {
    const auto n = answers.size();
    answers.emplace_back();
    host.receive_page_message(
        RawPageMessage{"quorlix://localhost/index.html", std::move(window), std::move(text), Reply([this, n](Result<Json> r) {
                         if (r)
                           answers[n] = r->is_string() ? r->get_ref<const std::string&>() : r->dump();
                         else
                           answers[n] = "err: " + r.error();
                         answered.push_back(n);
                       })});
  }
  static std::string call(std::string_view cmd, const std::string& padding = {}, int n = 0) {
    return Json{{"key", "k3y"}, {"cmd", cmd}, {"args", {{"n", n}, {"padding", padding}}}}.dump();
  }
  bool all_answered() const {
    return std::ranges::all_of(answers, [](const auto& a) { return a.has_value(); });
  }

  HeadlessHost host;
  std::vector<std::string> seen;  // main thread
  std::vector<std::optional<std::string>> answers;
  std::vector<std::size_t> answered;               // in the order the answers came
  std::vector<std::string> arriving_when_handled;  // calls handled while a long one still counted as arriving
};

TEST_F(PageMessages, ALongMessageIsReadOffTheMainThreadAndKeepsItsPlace) {
  // The read must outlast the few steps this thread takes before it posts the heartbeat. A
  // sanitizer build makes and reads a mebibyte, sixteen times what is read on the main thread,
  // which still takes its unoptimised JSON reader a tenth of a second or more: thousands of
  // times those steps.
  const std::string padding(test_support::full_or_sanitized<std::size_t>(16, 1) * 1024 * 1024, 'x');
  receive("main", call("long", padding, 1));
  // Nothing was read or handed on yet: the main thread goes on with other work meanwhile. Work
  // that gives way to the page's calls already sees this one coming.
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(long_page_message_arriving());
  bool heartbeat_first = false;
  host.post([&] { heartbeat_first = std::ranges::find(seen, "long:1") == seen.end(); });
  // Short messages of the same window wait for it; one too deep and one that is no call are
  // answered in their turn too. Another window's short message is handled at once.
  receive("main", call("short", {}, 2));
  receive("main", "[" + std::string(300, '[') + std::string(301, ']'));
  receive("main", "{\"cmd\": 5}");
  receive("window-1", call("other", {}, 3));
  EXPECT_EQ(seen, std::vector<std::string>{"other:3"});
  ASSERT_TRUE(host.run_until([&] { return all_answered(); }, std::chrono::seconds(120)));
  EXPECT_TRUE(heartbeat_first);
  EXPECT_EQ(seen, (std::vector<std::string>{"other:3", "long:1", "short:2"}));
  EXPECT_EQ(answered, (std::vector<std::size_t>{4, 0, 1, 2, 3}));
  EXPECT_EQ(answers[2], "err: JSON nests deeper than 256 levels at byte 256");
  EXPECT_EQ(answers[3], "err: malformed page call");
  // Each counted until just before it is handed on, so that no call sees itself arriving; the
  // ones queued behind the long one count too (the last two never reach the handler).
  EXPECT_FALSE(long_page_message_arriving());
  EXPECT_EQ(arriving_when_handled, (std::vector<std::string>{"other:3", "long:1", "short:2"}));

  // Once its long message is handed on, the window's short ones are read at once again.
  receive("main", call("again", {}, 4));
  EXPECT_EQ(seen.back(), "again:4");
  EXPECT_EQ(host.busy(), 0);
}

TEST_F(PageMessages, ALongMessageAloneNoLongerCountsAsArrivingWhenItIsHandled) {
  // A pause's parse gives way to arriving calls; were the call that asks for it counted as still
  // arriving, it would give way to itself at once.
  receive("main", call("long", std::string(1024 * 1024, 'x'), 1));
  EXPECT_TRUE(long_page_message_arriving());
  ASSERT_TRUE(host.run_until([&] { return all_answered(); }, std::chrono::seconds(120)));
  EXPECT_EQ(seen, std::vector<std::string>{"long:1"});
  EXPECT_TRUE(arriving_when_handled.empty());
  EXPECT_FALSE(long_page_message_arriving());
}

TEST_F(PageMessages, ShortMessagesAreReadAtOnceWithTheirChecks) {
  receive("main", call("ping", {}, 1));
  receive("main", Json{{"key", "k3y"}, {"cmd", "bytes"}, {"bytes", {1, 2, 255}}}.dump());
  receive("main", Json{{"key", "guess"}, {"cmd", "ping"}}.dump());
  receive("main", "[" + std::string(300, '[') + std::string(301, ']'));
  receive("main", "not json");
  // Each answered before receive returned.
  EXPECT_EQ(answers,
            (std::vector<std::optional<std::string>>{"ping", "bytes", "err: the call did not carry this run's invoke key",
                                                     "err: JSON nests deeper than 256 levels at byte 256", "err: malformed page call"}));
  EXPECT_EQ(seen, (std::vector<std::string>{"ping:1", "bytes"}));
}

// Counts the jobs posted to it, so a test knows a waiter's job is queued without guessing how
// long that takes.
class CountingHost : public HeadlessHost {
 public:
  std::atomic<int> posted{0};

 protected:
  void post_impl(std::function<void()> fn) override {
    HeadlessHost::post_impl(std::move(fn));
    ++posted;
  }
};

TEST(HeadlessHostTest, RunOnMainFromAWorkerAndDroppedJobs) {
  HeadlessHost host;
  std::atomic<bool> answered{false};
  std::thread worker([&] {
    auto r = host.run_on_main<int>([] { return 7; }, std::chrono::seconds(60));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, 7);
    answered = true;
    host.post([] {});  // wakes the loop below to see it
  });
  EXPECT_TRUE(host.run_until([&] { return answered.load(); }, std::chrono::seconds(60)));
  worker.join();

  // A job still queued when the host goes away fails its waiter at once, not at the deadline:
  // the waiter hears that the job was dropped, not that its time ran out.
  auto owner = std::make_unique<CountingHost>();
  CountingHost* target = owner.get();
  std::thread waiter([target] {
    auto r = target->run_on_main<int>([] { return 1; }, std::chrono::seconds(60));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "the main thread dropped the job");
  });
  for (int tries = 0; tries < 60'000 && target->posted.load() == 0; ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(target->posted.load(), 1) << "the waiter never queued its job";
  owner.reset();
  waiter.join();
}

TEST(HeadlessHostTest, ChannelMessagesAreNumberedInSendOrder) {
  HeadlessHost host;
  std::vector<Json> seen;
  std::mutex m;
  host.set_channel_sink([&](std::string_view, std::uint32_t id, const Json& message) {
    std::lock_guard lock(m);
    EXPECT_EQ(id, 9u);
    seen.push_back(message);
  });
  Channel channel(host, "main", 9);
  channel.send(Json{{"event", "progress"}});
  channel.send(Json{{"event", "finished"}});
  channel.end();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0]["index"], 0);
  EXPECT_EQ(seen[1]["index"], 1);
  EXPECT_EQ(seen[2], (Json{{"index", 2}, {"end", true}}));
}

TEST(KeysTest, RandomKeysDifferAndCompareExactly) {
  auto a = random_invoke_key(), b = random_invoke_key();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  EXPECT_TRUE(keys_equal(a, a));
  EXPECT_FALSE(keys_equal(a, b));
  EXPECT_FALSE(keys_equal(a, a.substr(0, 31)));
  EXPECT_FALSE(keys_equal("", a));
}

TEST(GlobTest, WindowPatterns) {
  EXPECT_TRUE(glob_match("main", "main"));
  EXPECT_FALSE(glob_match("main", "main2"));
  EXPECT_TRUE(glob_match("window-*", "window-"));
  EXPECT_TRUE(glob_match("window-*", "window-12"));
  EXPECT_FALSE(glob_match("window-*", "quorlix-export-1"));
  EXPECT_FALSE(glob_match("window-*", "xwindow-1"));
}

TEST(Channels, TokensAreReadStrictly) {
  EXPECT_EQ(parse_channel("__CHANNEL__:42").value(), 42u);
  EXPECT_EQ(parse_channel("__CHANNEL__:+7").value(), 7u);
  EXPECT_EQ(parse_channel("__CHANNEL__:4294967295").value(), 4294967295u);
  for (const char* bad : {"__CHANNEL__:4294967296", "__CHANNEL__:", "__CHANNEL__:-1", "__CHANNEL__:1x", "CHANNEL:1", ""})
    EXPECT_EQ(parse_channel(bad).error(),
              "invalid channel value `" + std::string(bad) + "`, expected a string in the `__CHANNEL__:ID` format");
}

}  // namespace
}  // namespace quorlix::host
