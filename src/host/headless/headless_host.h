// The host without a display, for tests and the command-line harness: windows are records,
// the main thread is whichever thread calls run() or drain(), and exit and relaunch are
// recorded instead of ending the process.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

#include "host/host.h"

namespace quorlix::host {

class HeadlessHost : public Host {
 public:
  struct WindowRecord {
    WindowSpec spec;
    bool minimized = false;
    bool close_requested = false;
  };
  // Observers of what the host sends out. Called from any thread; must be thread-safe.
  using EmitSink = std::function<void(const std::optional<std::string>& target, std::string_view event, const Json& payload)>;
  using ChannelSink = std::function<void(std::string_view label, std::uint32_t channel, const Json& message)>;

  HeadlessHost();
  ~HeadlessHost() override;

  void set_emit_sink(EmitSink sink) { emit_sink_ = std::move(sink); }
  void set_channel_sink(ChannelSink sink) { channel_sink_ = std::move(sink); }

  Result<void> create_window(const WindowSpec& spec) override;
  [[nodiscard]] std::vector<std::string> webview_labels() const override;
  [[nodiscard]] std::optional<std::string> focused_window() const override;
  [[nodiscard]] bool is_minimized(std::string_view label) const override;
  Result<void> focus(std::string_view label) override;
  Result<void> unminimize(std::string_view label) override;
  Result<void> request_close(std::string_view label) override;
  Result<void> destroy(std::string_view label) override;

  // Opens the configured windows, runs the setup hook and sends Ready, then runs posted jobs
  // until exit() is called. Returns the exit code.
  int run(const std::vector<WindowSpec>& configured_windows) override;
  // The start of run() without the loop: for tests that drive the queue themselves.
  void start(const std::vector<WindowSpec>& configured_windows);
  void exit(int code) override;
  void relaunch() override;

  // Runs posted jobs until the queue is empty. Returns how many ran.
  std::size_t drain();
  // Runs posted jobs until pred() holds or the timeout passes; returns pred().
  bool run_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout);
  // Sends a page call as the page of `window` would, with this run's key and the page origin.
  void page_call(std::string window, std::string command, Payload payload, Reply reply);

  [[nodiscard]] std::optional<int> exit_code() const { return exit_code_; }
  [[nodiscard]] bool relaunched() const { return relaunched_; }
  [[nodiscard]] const std::map<std::string, WindowRecord, std::less<>>& windows() const { return windows_; }
  void set_minimized(std::string_view label, bool minimized);
  void set_focused(std::optional<std::string> label) { focused_ = std::move(label); }
  // The menu as built and changed since (null when a test installed another back end).
  [[nodiscard]] const RecordingMenu* recorded_menu() { return dynamic_cast<const RecordingMenu*>(&menu()); }
  // What page dialogs answer (a path, or null for cancel).
  void set_dialog_answer(Json answer) { dialog_answer_ = std::move(answer); }

 protected:
  void post_impl(std::function<void()> fn) override;
  void call_page_callback_impl(std::string_view label, std::uint32_t callback, const Json& payload) override;
  void on_emit(const std::optional<std::string>& target, std::string_view event, const Json& payload) override;
  void on_channel(std::string_view label, std::uint32_t channel, const Json& message) override;
  void dialog_impl(std::string_view kind, const Json& options, std::string_view window, Reply reply) override;

 private:
  std::mutex queue_mutex_;  // guards queue_
  std::condition_variable queue_wake_;
  std::deque<std::function<void()>> queue_;
  std::map<std::string, WindowRecord, std::less<>> windows_;  // main thread
  std::optional<std::string> focused_;
  std::optional<int> exit_code_;
  bool relaunched_ = false;
  Json dialog_answer_ = nullptr;
  EmitSink emit_sink_;
  ChannelSink channel_sink_;
};

}  // namespace quorlix::host
