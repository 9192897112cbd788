#include "fileio/file_watch.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

#include "temp_dir.h"

namespace quorlix::fileio {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

// What a watch told, call by call.
class Heard {
 public:
  FileWatch::OnChange sink() {
    return [this](const std::vector<std::string>& paths) {
      std::lock_guard lock(mutex_);
      calls_.push_back(paths);
      wake_.notify_all();
    };
  }
  // Whether `path` was told `times` times within `limit` (since the last clear).
  bool told(const std::string& path, std::chrono::milliseconds limit = 3s, std::size_t times = 1) {
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, limit, [&] { return count_locked(path) >= times; });
  }
  std::size_t times(const std::string& path) {
    std::lock_guard lock(mutex_);
    return count_locked(path);
  }
  void clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }

 private:
  std::size_t count_locked(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& call : calls_) n += static_cast<std::size_t>(std::count(call.begin(), call.end(), path));
    return n;
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::vector<std::string>> calls_;
};

void append(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary | std::ios::app) << text; }

std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Each way a log changes under its name is told, and the watch then follows whatever file the name
// leads to: its appends are told, the old file's no longer are.
TEST(FileWatch, EveryRotationIsToldAndTheNameIsFollowedOnto) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&, const std::string&)> change;
    bool new_file;  // the name leads to another file afterwards
  };
  const std::vector<Case> cases = {
      {"append", [](const TempDir&, const std::string& p) { append(p, "one more\n"); }, false},
      {"copy and truncate",
       [](const TempDir& d, const std::string& p) {
         std::filesystem::copy_file(p, d.file("app.log.1"));
         std::filesystem::resize_file(p, 0);
       },
       false},
      {"touch",
       [](const TempDir&, const std::string& p) { std::filesystem::last_write_time(p, std::filesystem::file_time_type::clock::now()); },
       false},
      {"rename away, then a new file",
       [](const TempDir& d, const std::string& p) {
         std::filesystem::rename(p, d.file("app.log.1"));
         append(p, "fresh\n");
       },
       true},
      {"delete and recreate",
       [](const TempDir&, const std::string& p) {
         std::filesystem::remove(p);
         append(p, "fresh\n");
       },
       true},
      {"another file renamed over it",
       [](const TempDir& d, const std::string& p) {
         d.write("next.tmp", "saved\n");
         std::filesystem::rename(d.file("next.tmp"), p);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir.write("app.log", "first\nsecond\n");
    Heard heard;
    FileWatch watch(heard.sink(), 20ms, 20ms);
    ASSERT_TRUE(watch.watch(path));
    c.change(dir, path);
    EXPECT_TRUE(heard.told(path));
    // The name's file now, whichever it is, is the one watched.
    std::this_thread::sleep_for(100ms);
    heard.clear();
    append(path, "later\n");
    EXPECT_TRUE(heard.told(path));
    if (c.new_file && std::filesystem::exists(dir.file("app.log.1"))) {
      std::this_thread::sleep_for(100ms);
      heard.clear();
      append(dir.file("app.log.1"), "old file written on\n");
      EXPECT_FALSE(heard.told(path, 300ms)) << "the file the name left is still told";
    }
  }
}

// A burst of appends is told a few times, not once per write: the cost follows how often the
// file is written to in each settle period, not how much.
TEST(FileWatch, ABurstOfAppendsIsToldOnceASettle) {
  TempDir dir;
  const auto path = dir.write("burst.log", "");
  Heard heard;
  FileWatch watch(heard.sink(), 100ms);
  ASSERT_TRUE(watch.watch(path));
  {
    std::FILE* f = std::fopen(path.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < 5000; ++i) {
      std::fprintf(f, "line %d\n", i);
      std::fflush(f);
    }
    std::fclose(f);
  }
  EXPECT_TRUE(heard.told(path));
  std::this_thread::sleep_for(300ms);
  EXPECT_LE(heard.times(path), 4u);
}

// A writer that keeps writing is told once a spacing however often it writes, and what it wrote
// meanwhile is told when the spacing is over; the first write after a quiet spell is told a settle
// after it, not a spacing. The spacing is long enough that, however busy the machine, a telling
// held for it cannot pass for one told after its settle; how soon the page hears a followed log is
// the follow benchmark's figure.
TEST(FileWatch, AWriterThatKeepsWritingIsToldOnceASpacing) {
  using Clock = std::chrono::steady_clock;
  constexpr auto spacing = 4s;
  const struct {
    const char* name;
    std::chrono::milliseconds every;
  } writers[] = {{"10 writes a second", 100ms}, {"a write every 20 ms", 20ms}};
  for (const auto& w : writers) {
    SCOPED_TRACE(w.name);
    TempDir dir;
    const auto path = dir.write("steady.log", "");
    Heard heard;
    // A new watch has been quiet for longer than a spacing.
    FileWatch watch(heard.sink(), 20ms, spacing);
    ASSERT_TRUE(watch.watch(path));
    const auto start = Clock::now();
    append(path, "first after a quiet spell\n");
    ASSERT_TRUE(heard.told(path, 3s)) << "the first write waited for a spacing";
    while (Clock::now() - start < 1s) {
      append(path, "line\n");
      std::this_thread::sleep_for(w.every);
    }
    // The telling came after `start`, so its spacing is not over before start + spacing.
    const auto told = heard.times(path);
    if (Clock::now() - start < spacing) {
      EXPECT_EQ(told, 1u) << "told again within a spacing";
    }
    EXPECT_TRUE(heard.told(path, spacing + 20s, 2)) << "the writes after the first were never told";
  }
}

// Only the watched names of a folder are told; a file that does not exist yet is told once it
// appears, and a path watched twice is told once per change.
TEST(FileWatch, OnlyWatchedNamesAreToldOnceEach) {
  TempDir dir;
  const auto watched = dir.file("later.log");  // not there yet
  const auto other = dir.write("other.log", "");
  Heard heard;
  FileWatch watch(heard.sink(), 20ms, 20ms);
  ASSERT_TRUE(watch.watch(watched));
  ASSERT_TRUE(watch.watch(watched));
  append(other, "not watched\n");
  EXPECT_FALSE(heard.told(other, 300ms));
  EXPECT_FALSE(heard.told(watched, 10ms));
  append(watched, "here now\n");
  EXPECT_TRUE(heard.told(watched));
  std::this_thread::sleep_for(100ms);
  heard.clear();
  append(watched, "and grows\n");
  EXPECT_TRUE(heard.told(watched));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(heard.times(watched), 1u);
  // Watched twice, it stays watched until let go twice.
  watch.unwatch(watched);
  EXPECT_TRUE(watch.watching(watched));
  watch.unwatch(watched);
  EXPECT_FALSE(watch.watching(watched));
  heard.clear();
  append(watched, "let go\n");
  EXPECT_FALSE(heard.told(watched, 300ms));
}

// Many files cost no descriptor each, and letting them go (or the watch itself) releases every
// system watch and descriptor.
TEST(FileWatch, ManyFilesCostNoDescriptorsAndAreReleased) {
  TempDir dir;
  std::vector<std::string> paths;
  for (int i = 0; i < 400; ++i) paths.push_back(dir.write("f" + std::to_string(i) + ".log", "x\n"));
  const auto before = open_descriptors();
  {
    Heard heard;
    FileWatch watch(heard.sink(), 20ms, 20ms);
    ASSERT_TRUE(watch.watch(paths[0]));
    const auto with_one = open_descriptors();
    for (std::size_t i = 1; i < paths.size(); ++i) ASSERT_TRUE(watch.watch(paths[i]));
    EXPECT_EQ(open_descriptors(), with_one);
    EXPECT_EQ(watch.system_watches(), paths.size() + 1);  // each file, and their one folder
    append(paths[399], "y\n");
    EXPECT_TRUE(heard.told(paths[399]));
    for (const auto& p : paths) watch.unwatch(p);
    EXPECT_EQ(watch.system_watches(), 0u);
  }
  EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
}  // namespace quorlix::fileio
