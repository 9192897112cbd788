// Background indexing as the windows see it: the events' names and payloads, sent to every
// window from the indexer's thread while the host counts the indexer as busy. Line ranges
// answered side by side from the workers.
#include "commands/files.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_table.h"
#include "fileio/document_registry.h"
#include "fileio/line_index.h"
#include "fileio/mapped_file.h"
#include "host/headless/headless_host.h"

namespace quorlix::commands {
namespace {

struct Sent {
  std::string event;
  Json payload;
};

class IndexEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "qx-commands-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    host.set_emit_sink([this](const std::optional<std::string>& target, std::string_view event, const Json& payload) {
      std::lock_guard lock(mutex_);
      EXPECT_FALSE(target.has_value()) << "every window hears the indexer";
      sent_.push_back({std::string(event), payload});
    });
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  fileio::OpenDocument open(const std::string& content) {
    const std::string path = dir_ + "/doc.txt";
    std::ofstream(path, std::ios::binary) << content;
    auto file = fileio::map_file(path);
    EXPECT_TRUE(file) << file.error();
    auto first = fileio::index_first_lines(**file, 2000, fileio::TextEncoding::Utf8);
    EXPECT_TRUE(first);
    return fileio::new_open_document(*file, fileio::TextEncoding::Utf8, std::move(first->index), first->complete);
  }
  std::vector<Sent> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }

  host::HeadlessHost host;
  std::string dir_;
  std::mutex mutex_;  // guards sent_
  std::vector<Sent> sent_;
};

TEST_F(IndexEvents, ProgressAndCompletionPayloadsNameTheKeyWithShortestFloats) {
  std::string content;
  while (content.size() < 3 * 1'048'576) content += "a short line of text " + std::to_string(content.size()) + "\n";
  content.resize(3 * 1'048'576);
  auto doc = open(content);
  fileio::run_background_index(doc, index_events(host, "key"));
  auto events = sent();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].event, "line-index-progress");
  const std::uint64_t first_lines = static_cast<std::uint64_t>(std::count(content.begin(), content.begin() + 1'048'576, '\n')) + 1;
  std::vector<std::string> keys;
  for (const auto& [key, value] : events[0].payload.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "linesIndexed", "bytesScanned", "totalBytes", "percent"}));
  EXPECT_EQ(events[0].payload["path"], "key");
  EXPECT_EQ(events[0].payload["linesIndexed"], first_lines);
  EXPECT_EQ(events[0].payload["bytesScanned"], 1'048'576);
  EXPECT_EQ(events[0].payload["totalBytes"], 3 * 1'048'576);
  EXPECT_EQ(events[0].payload["percent"].dump(), "33.333336");
  EXPECT_EQ(events[1].payload["percent"].dump(), "66.66667");
  const std::uint64_t lines = static_cast<std::uint64_t>(std::count(content.begin(), content.end(), '\n')) + 1;
  EXPECT_EQ(events[2].event, "line-index-complete");
  EXPECT_EQ(events[2].payload, (Json{{"path", "key"}, {"lineCount", lines}}));
}

TEST_F(IndexEvents, AnIndexEndingWithoutACountEndsTheWaitWithItsReason) {
  index_events(host, "key").stopped("why");
  auto events = sent();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "line-index-complete");
  EXPECT_EQ(events[0].payload.dump(), R"({"path":"key","lineCount":null,"error":"why"})");
}

TEST_F(IndexEvents, EventsReachEveryWindowAndTheThreadHoldsAnActivity) {
  std::string content;
  while (content.size() < 2 * 1'048'576 + 10) content += "line\n";
  auto doc = open(content);
  ASSERT_TRUE(start_background_index(host, "s.txt", doc));
  // The thread's end does not wake the host's queue, so wait on the activity count itself.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (host.busy() > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  host.drain();
  ASSERT_EQ(host.busy(), 0);
  std::vector<std::string> names;
  for (const auto& e : sent()) names.push_back(e.event);
  EXPECT_EQ(names, (std::vector<std::string>{"line-index-progress", "line-index-progress", "line-index-complete"}));
  EXPECT_EQ(doc.file.use_count(), 1);  // the thread let go of its copy
}

// Every document keeps its file's descriptor while the budget allows, a small file indexed whole
// at once too: through it alone its version can be checked once the path names another file.
TEST(OpenDocuments, KeepADescriptorWhileTheBudgetAllows) {
  std::string pattern = (std::filesystem::temp_directory_path() / "qx-commands-XXXXXX").string();
  const std::string dir = ::mkdtemp(pattern.data());
  host::HeadlessHost host;
  auto documents = std::make_shared<fileio::Documents>();
  host.manage(documents);
  CommandTable table;
  register_files(table);
  auto call = [&](const std::string& command, Json args) {
    // Ranges answer from the run time's workers.
    auto promise = std::make_shared<std::promise<Result<Json>>>();
    auto answer = promise->get_future();
    host::CommandCall c{command, std::move(args), "main", host::Reply([promise](Result<Json> r) { promise->set_value(std::move(r)); })};
    EXPECT_TRUE(dispatch_command(table, host, c));
    auto ready = [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    while (!ready()) host.run_until(ready, std::chrono::milliseconds(50));
    Result<Json> reply = answer.get();
    EXPECT_TRUE(reply) << reply.error();
    return reply.value_or(Json());
  };
  struct Case {
    std::string name;
    int lines;
    const char* command;
    bool keeps;
  };
  for (const Case& c : {Case{"small.txt", 10, "open_file", true}, Case{"long.txt", 3'000, "open_file", true},
                        Case{"paged.txt", 10, "get_line_range", true}, Case{"paged-long.txt", 3'000, "get_line_range", true}}) {
    const std::string path = dir + "/" + c.name;
    {
      std::ofstream out(path, std::ios::binary);
      for (int i = 0; i < c.lines; ++i) out << "line " << i << "\n";
    }
    call(c.command, std::string(c.command) == "open_file" ? Json{{"path", path}} : Json{{"path", path}, {"startLine", 0}, {"endLine", 2}});
    auto doc = fileio::find_document(**documents->lock(), path);
    ASSERT_TRUE(doc) << c.name;
    EXPECT_EQ(doc->file->descriptor() >= 0, c.keeps) << c.name;
    auto range = call("get_line_range", Json{{"path", path}, {"startLine", 1}, {"endLine", 3}});
    EXPECT_EQ(range["lines"], (Json{"line 1", "line 2"})) << c.name;
    call("release_document", Json{{"path", path}});
  }
  while (host.busy() > 0) host.run_until([&] { return host.busy() == 0; }, std::chrono::milliseconds(50));
  std::filesystem::remove_all(dir);
}

// An index for which no thread can be started (the user's limit of processes reached) ends like
// any index that fails: the page hears that no count will come, after the reply that opened it.
// In a child process, as an ordinary user (the limit does not bind root) under a limit of one.
TEST(IndexEventsDeathTest, AnIndexThatCannotStartSendsTheErrorEvent) {
  GTEST_FLAG_SET(death_test_style, "fast");
  std::string pattern = (std::filesystem::temp_directory_path() / "qx-commands-XXXXXX").string();
  const std::string dir = ::mkdtemp(pattern.data());
  const std::string path = dir + "/big.txt";
  {
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 3'000; ++i) out << "line " << i << "\n";
  }
  std::filesystem::permissions(
      dir, std::filesystem::perms::owner_all | std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
  // The child ends with _Exit: a leak check at exit needs a thread, which the limit refuses.
  auto scenario = [&] {
    host::HeadlessHost host;
    host.manage(std::make_shared<fileio::Documents>());
    std::vector<Sent> sent;
    std::mutex mutex;
    host.set_emit_sink([&](const std::optional<std::string>&, std::string_view event, const Json& payload) {
      std::lock_guard lock(mutex);
      sent.push_back({std::string(event), payload});
    });
    CommandTable table;
    register_files(table);
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0))
      std::_Exit(3);
    const rlimit one{1, 1};
    if (::setrlimit(RLIMIT_NPROC, &one) != 0) std::_Exit(4);
    std::optional<Result<Json>> reply;
    bool event_before_reply = false;
    host::CommandCall call{"open_file", Json{{"path", path}}, "main", host::Reply([&](Result<Json> r) {
                             std::lock_guard lock(mutex);
                             event_before_reply = !sent.empty();
                             reply = std::move(r);
                           })};
    if (!dispatch_command(table, host, call)) std::_Exit(5);
    host.drain();
    std::lock_guard lock(mutex);
    if (!reply || !*reply) std::_Exit(6);
    if ((**reply)["indexComplete"] != false || event_before_reply) std::_Exit(7);
    if (sent.size() != 1 || sent[0].event != "line-index-complete") std::_Exit(8);
    // Naming the version, as every event of an open does.
    const Json expected{{"path", path}, {"lineCount", nullptr}, {"error", fileio::kIndexNotStarted}, {"baseline", (**reply)["baseline"]}};
    if (sent[0].payload != expected) std::_Exit(9);
    std::_Exit(0);
  };
  EXPECT_EXIT(scenario(), ::testing::ExitedWithCode(0), "");
  std::filesystem::remove_all(dir);
}

// Ranges run on the workers: many at once over one file nobody opened register it once and seek
// through its shared checkpoints, each answering its own lines.
TEST(LineRanges, ManyAtOnceFromTheWorkers) {
  std::string pattern = (std::filesystem::temp_directory_path() / "qx-commands-XXXXXX").string();
  const std::string dir = ::mkdtemp(pattern.data());
  const std::string path = dir + "/many.txt";
  {
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 200'000; ++i) out << "line " << i << "\n";
  }
  host::HeadlessHost host;
  auto documents = std::make_shared<fileio::Documents>();
  host.manage(documents);
  CommandTable table;
  register_files(table);
  std::vector<std::pair<std::uint64_t, std::future<Result<Json>>>> answers;
  for (std::uint64_t start = 0; start < 200'000; start += 7'919) {
    auto promise = std::make_shared<std::promise<Result<Json>>>();
    answers.emplace_back(start, promise->get_future());
    host::CommandCall call{"get_line_range", Json{{"path", path}, {"startLine", start}, {"endLine", start + 3}}, "main",
                           host::Reply([promise](Result<Json> r) { promise->set_value(std::move(r)); })};
    ASSERT_TRUE(dispatch_command(table, host, call));
  }
  for (auto& [start, answer] : answers) {
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    auto reply = answer.get();
    ASSERT_TRUE(reply) << reply.error();
    std::vector<std::string> want;
    for (std::uint64_t i = start; i < std::min<std::uint64_t>(start + 3, 200'000); ++i) want.push_back("line " + std::to_string(i));
    EXPECT_EQ((*reply)["lines"], Json(want)) << start;
  }
  EXPECT_EQ((**documents->lock()).size(), 1u);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quorlix::commands
