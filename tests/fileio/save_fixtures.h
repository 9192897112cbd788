// Shared by the save tests: reading files back, listing a folder, and failing one step of a
// temporary file through the engine's seam.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/detail/atomic_file_faults.h"
#include "fileio/line_index.h"
#include "fileio/mapped_file.h"
#include "fileio/shared_index.h"
#include "host/headless_host.h"

namespace quorlix::fileio::testing {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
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
inline std::shared_ptr<SharedIndex> open_document(Documents& documents, const std::string& key, TextEncoding encoding,
                                                  bool complete_it = false) {
  auto file = map_file(key);
  if (!file) return nullptr;
  auto first = index_first_lines(**file, complete_it ? UINT64_MAX : 2'000, encoding);
  if (!first) return nullptr;
  auto doc = std::make_shared<SharedIndex>(new_shared_index(*file, encoding, std::move(first->index), first->complete));
  auto guard = documents.lock();
  insert_document(**guard, key, doc);
  return doc;
}

inline std::shared_ptr<SharedIndex> registered(Documents& documents, const std::string& key) {
  auto guard = documents.lock();
  return find_document(**guard, key);
}

// A headless host that records every event, and waits for the threads a save started.
class RecordingHost {
 public:
  RecordingHost() {
    host.set_emit_sink([this](const std::optional<std::string>&, std::string_view event, const Json& payload) {
      std::lock_guard lock(mutex_);
      events_.emplace_back(std::string(event), payload);
    });
  }
  void settle() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (host.busy() > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::vector<std::pair<std::string, Json>> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::size_t count(const std::string& name) {
    std::size_t n = 0;
    for (const auto& e : events()) n += e.first == name;
    return n;
  }
  quorlix::host::HeadlessHost host;

 private:
  std::mutex mutex_;  // guards events_
  std::vector<std::pair<std::string, Json>> events_;
};

// Many numbered lines, so that 2,000 lines do not cover the file.
inline std::string numbered_lines(int count, const char* ending = "\n") {
  std::string s;
  for (int i = 0; i < count; ++i) s += "line " + std::to_string(i) + ending;
  return s;
}

}  // namespace quorlix::fileio::testing
