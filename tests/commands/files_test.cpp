// Background indexing as the windows see it: the events' names and payloads, sent to every
// window from the indexer's thread while the host counts the indexer as busy.
#include "commands/files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

}  // namespace
}  // namespace quorlix::commands
