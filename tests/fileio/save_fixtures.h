// Shared by the save tests: reading files back, listing a folder, and failing one step of a
// temporary file through the engine's seam.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/detail/atomic_file_faults.h"
#include "fileio/background_index.h"
#include "fileio/detached_document.h"
#include "fileio/document_registry.h"
#include "fileio/line_index.h"
#include "fileio/mapped_file.h"
#include "fileio/open_document.h"

namespace quorlix::fileio::testing {

// In one copy of the stream's buffers, not a character at a time: a save test reads tens of
// megabytes back, which costs seconds a character at a time in the unoptimised sanitizer builds.
inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return std::move(out).str();
}

inline std::set<std::string> listing(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

inline mode_t mode_of(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

inline struct timespec mtime_of(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mtim;
}

// Installs a temporary-file hook for the life of the object.
class FaultScope {
 public:
  explicit FaultScope(quorlix::detail::AtomicFileFault hook) { quorlix::detail::set_atomic_file_fault(std::move(hook)); }
  ~FaultScope() { quorlix::detail::set_atomic_file_fault(nullptr); }
  FaultScope(const FaultScope&) = delete;
  FaultScope& operator=(const FaultScope&) = delete;
};

// A document as open_file registers it: its first 2,000 lines indexed (the rest by `complete_it`).
inline std::shared_ptr<OpenDocument> open_document(Documents& documents, const std::string& key, TextEncoding encoding,
                                                   bool complete_it = false) {
  auto file = map_file(key);
  if (!file) return nullptr;
  auto first = index_first_lines(**file, complete_it ? UINT64_MAX : 2'000, encoding);
  if (!first) return nullptr;
  auto doc = std::make_shared<OpenDocument>(new_open_document(*file, encoding, std::move(first->index), first->complete));
  auto guard = documents.lock();
  insert_document(**guard, key, doc);
  return doc;
}

inline std::shared_ptr<OpenDocument> registered(Documents& documents, const std::string& key) {
  auto guard = documents.lock();
  return find_document(**guard, key);
}

// Stands in for the program's indexing after a save: runs the real indexer on a thread of its
// own for each document a save registers again, records what it reports, and waits for the
// threads it started.
class RecordingIndexer {
 public:
  struct Report {
    std::string key;
    bool complete = false;
    std::uint64_t lines = 0;  // lines indexed so far, or the line count once complete
  };

  Reindex reindex() {
    return [this](std::string key, OpenDocument document) {
      auto token = std::make_shared<Running>(running_);
      IndexSink sink;
      sink.progress = [this, key, token](const IndexProgress& p) { record({key, false, p.lines_indexed}); };
      sink.complete = [this, key, token](std::uint64_t lines) { record({key, true, lines}); };
      (void)spawn_background_index(std::move(document), std::move(sink));
    };
  }
  void settle() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (running_->load() > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::vector<Report> reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }
  std::size_t completions() {
    std::size_t n = 0;
    for (const auto& r : reports()) n += r.complete;
    return n;
  }

 private:
  // Counts an indexer as running until its sink is dropped.
  struct Running {
    explicit Running(std::shared_ptr<std::atomic<int>> count) : count(std::move(count)) { this->count->fetch_add(1); }
    ~Running() { count->fetch_sub(1); }
    std::shared_ptr<std::atomic<int>> count;
  };
  void record(Report report) {
    std::lock_guard lock(mutex_);
    reports_.push_back(std::move(report));
  }

  std::shared_ptr<std::atomic<int>> running_ = std::make_shared<std::atomic<int>>(0);
  std::mutex mutex_;  // guards reports_
  std::vector<Report> reports_;
};

// Many numbered lines, so that 2,000 lines do not cover the file.
inline std::string numbered_lines(int count, const char* ending = "\n") {
  std::string s;
  for (int i = 0; i < count; ++i) s += "line " + std::to_string(i) + ending;
  return s;
}

}  // namespace quorlix::fileio::testing
