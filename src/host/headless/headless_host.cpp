/*
 * Runs the Host without a display. Windows are records in a map keyed by label, and focus and
 * minimized state are plain fields. Posted jobs go to a mutex-guarded queue that run(), drain() or
 * run_until() empty on the calling thread. run() starts the host with the menu, the configured
 * windows, the setup hook and Ready, then blocks on the queue until exit() records a code. Emitted
 * events and channel messages go to optional sinks, page callbacks are dropped, and every dialog
 * answers with the preset answer.
 */
#include "host/headless/headless_host.h"

namespace quorlix::host {

// The constructing thread is the main thread until start() claims the thread that calls it.
HeadlessHost::HeadlessHost() { set_main_thread(std::this_thread::get_id()); }

HeadlessHost::~HeadlessHost() {
  release_states();
  std::lock_guard lock(queue_mutex_);
  queue_.clear();  // dropped jobs break their promises, so waiters fail at once
}

Result<void> HeadlessHost::create_window(const WindowSpec& spec) {
  // A duplicate label is refused and the existing record is left untouched.
  if (windows_.contains(spec.label)) return std::unexpected("a webview with label `" + spec.label + "` already exists");
  windows_[spec.label] = WindowRecord{spec};
  // Only a spec that is both focused and visible takes focus; otherwise focus is unchanged.
  if (spec.focused && spec.visible) focused_ = spec.label;
  return {};
}

std::vector<std::string> HeadlessHost::webview_labels() const {
  std::vector<std::string> labels;
  for (const auto& [label, _] : windows_) labels.push_back(label);
  return labels;
}

std::optional<std::string> HeadlessHost::focused_window() const { return focused_; }

bool HeadlessHost::is_minimized(std::string_view label) const {
  auto it = windows_.find(label);
  return it != windows_.end() && it->second.minimized;
}

void HeadlessHost::set_minimized(std::string_view label, bool minimized) {
  if (auto it = windows_.find(label); it != windows_.end()) it->second.minimized = minimized;
}

Result<void> HeadlessHost::focus(std::string_view label) {
  if (!windows_.contains(label)) return std::unexpected(std::string("window not found"));
  focused_ = std::string(label);
  return {};
}

Result<void> HeadlessHost::unminimize(std::string_view label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected(std::string("window not found"));
  it->second.minimized = false;
  return {};
}

Result<void> HeadlessHost::request_close(std::string_view label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected(std::string("window not found"));
  // A page that listens for close requests decides itself; otherwise the window goes.
  if (has_listener(label, "quorlix://close-requested")) {
    // The window stays and stays flagged until something destroys it.
    it->second.close_requested = true;
    emit_to(label, "quorlix://close-requested", Json::object());
    deliver_window_event({WindowEventKind::CloseRequested, std::string(label)});
    return {};
  }
  // Without a listener, closing means destroying, which also reports Destroyed.
  return destroy(label);
}

Result<void> HeadlessHost::destroy(std::string_view label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected(std::string("window not found"));
  // The label is copied before erase, because the view may refer to storage the erase frees. The
  // copy is still needed for the focus check and the event.
  std::string owned(label);
  windows_.erase(it);
  if (focused_ == owned) focused_.reset();
  deliver_window_event({WindowEventKind::Destroyed, owned});
  return {};
}

void HeadlessHost::start(const std::vector<WindowSpec>& configured_windows) {
  set_main_thread(std::this_thread::get_id());
  // As the real host, the menu exists before any window; a failed build leaves no menu.
  (void)build_menu();
  // Creation errors, such as a duplicate label, are ignored, and later specs still open.
  for (const auto& spec : configured_windows) (void)create_window(spec);
  run_setup_hook();
  deliver_run_event({RunEventKind::Ready});
}

int HeadlessHost::run(const std::vector<WindowSpec>& configured_windows) {
  start(configured_windows);
  // The exit code is checked after each job, so a job that calls exit() ends the loop once it
  // returns. Jobs still queued are left in the queue.
  while (!exit_code_) {
    std::function<void()> job;
    {
      std::unique_lock lock(queue_mutex_);
      queue_wake_.wait(lock, [this] { return !queue_.empty(); });
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    job();
  }
  return *exit_code_;
}

void HeadlessHost::exit(int code) {
  // The first code wins. For example, exit(3) followed by exit(0) makes run() return 3.
  if (!exit_code_) exit_code_ = code;
  post([] {});  // wake the loop
}

void HeadlessHost::relaunch() {
  // This ends the loop with code 0 unless an earlier exit() set another code.
  relaunched_ = true;
  exit(0);
}

// Jobs posted by a running job also run, because the queue is checked again after each one.
std::size_t HeadlessHost::drain() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard lock(queue_mutex_);
      if (queue_.empty()) return ran;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    job();
    ++ran;
  }
}

bool HeadlessHost::run_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // pred is checked before each job. When the deadline passes with no job waiting, pred's current
  // value is the answer.
  while (!pred()) {
    std::function<void()> job;
    {
      std::unique_lock lock(queue_mutex_);
      if (!queue_wake_.wait_until(lock, deadline, [this] { return !queue_.empty(); })) return pred();
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    job();
  }
  return true;
}

void HeadlessHost::page_call(std::string window, std::string command, Payload payload, Reply reply) {
  // Uses the host's own invoke key and an origin under kPageOrigin, so the key and origin checks
  // in handle_page_message pass.
  handle_page_message(PageMessage{invoke_key(), std::string(kPageOrigin) + "index.html", std::move(window), std::move(command),
                                  std::move(payload), std::move(reply)});
}

void HeadlessHost::post_impl(std::function<void()> fn) {
  // Notified under the lock: once a poster has let go of the lock it no longer touches the
  // host, so the host may be destroyed right after any post has returned.
  std::lock_guard lock(queue_mutex_);
  queue_.push_back(std::move(fn));
  queue_wake_.notify_one();
}

// Page callbacks go nowhere here. Sinks still see every event and channel message, because on_emit
// and on_channel run before posting.
void HeadlessHost::call_page_callback_impl(std::string_view, std::uint32_t, const Json&) {}

void HeadlessHost::on_emit(const std::optional<std::string>& target, std::string_view event, const Json& payload) {
  if (emit_sink_) emit_sink_(target, event, payload);
}

void HeadlessHost::on_channel(std::string_view label, std::uint32_t channel, const Json& message) {
  if (channel_sink_) channel_sink_(label, channel, message);
}

// Every dialog resolves at once with dialog_answer_, which is null until set.
void HeadlessHost::dialog_impl(std::string_view, const Json&, std::string_view, Reply reply) { reply.resolve(dialog_answer_); }

}  // namespace quorlix::host
