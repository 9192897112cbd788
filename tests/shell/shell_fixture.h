// A headless program as start-up prepares it, with `main` open and every event recorded.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "host/headless/headless_host.h"
#include "shell/context.h"
#include "shell/startup.h"
#include "shell/state.h"
#include "updater/update_manager.h"

namespace quorlix::shell::testing {

struct SentEvent {
  std::string target;  // "*" for every window
  std::string name;
  Json payload;
};

// A headless host whose window builds can be made to fail.
class FlakyHost : public host::HeadlessHost {
 public:
  bool fail_builds = false;
  Result<void> create_window(const host::WindowSpec& spec) override {
    if (fail_builds) return std::unexpected(std::string("the window system refused the window"));
    return HeadlessHost::create_window(spec);
  }
};

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prepare_host(host, {"quorlix"});
    host.set_emit_sink([this](const std::optional<std::string>& target, std::string_view event, const Json& payload) {
      std::lock_guard lock(events_mutex);
      events.push_back({target.value_or("*"), std::string(event), payload});
    });
  }
  void start() { host.start({editor_window_spec("main", "index.html")}); }

  WindowsState& state() { return *host.state<WindowsState>(); }
  OpenFilesInbox& inbox() { return *host.state<OpenFilesInbox>(); }
  updater::UpdateManager& updates() { return *host.state<updater::UpdateManager>(); }

  // Calls a command as the page of `window` would and returns its answer.
  Result<Json> call(const std::string& command, Json args = Json::object(), const std::string& window = "main") {
    std::optional<Result<Json>> answer;
    host.page_call(window, command, std::move(args), host::Reply([&](Result<Json> r) { answer = std::move(r); }));
    host.run_until([&] { return answer.has_value(); }, std::chrono::seconds(30));
    return answer.value_or(std::unexpected(std::string("no answer")));
  }

  std::vector<SentEvent> sent(const std::string& name) {
    std::lock_guard lock(events_mutex);
    std::vector<SentEvent> out;
    for (const auto& e : events)
      if (e.name == name) out.push_back(e);
    return out;
  }

  FlakyHost host;
  std::mutex events_mutex;
  std::vector<SentEvent> events;
};

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorlix-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

}  // namespace quorlix::shell::testing
