// The application host: the platform layer under every window, page call and event.
//
// One interface, two back ends: GTK 3 + WebKitGTK for the real program (gtk_host.h) and a
// headless one for tests and the command-line harness (headless_host.h). The public,
// non-virtual methods do the bookkeeping (state by type, page-call checks, listeners,
// activity counting) and call the protected *_impl hooks of the back end.
//
// Threads: methods marked "any thread" may be called from workers; everything else runs on
// the main thread, which the back end's run loop owns.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <typeindex>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "host/export_view.h"
#include "host/menu.h"
#include "host/runtime.h"

namespace quorlix::host {

// What a page call carries: a JSON value, or raw bytes (which no command of ours reads).
using Payload = std::variant<Json, Bytes>;

// Labels of hidden export views start with this; they are not editor windows and get no bridge.
inline constexpr std::string_view kExportLabelPrefix = "quorlix-export-";
// The page scheme's origin; a page call from any other document is refused.
inline constexpr std::string_view kPageOrigin = "quorlix://localhost/";

[[nodiscard]] bool is_export_label(std::string_view label);

// One-shot answer to a page call. Copies share the slot; the first resolve wins and a second
// one is a programming fault (it aborts in debug builds and is dropped otherwise).
class Reply {
 public:
  using Sink = std::function<void(Result<Json>)>;
  Reply() = default;
  explicit Reply(Sink sink);
  void resolve(Result<Json> result) const;  // any thread
  [[nodiscard]] bool answered() const;

 private:
  struct Slot {
    std::atomic<bool> done{false};
    Sink sink;
  };
  std::shared_ptr<Slot> slot_;
};

struct CommandCall {
  std::string command;
  Payload payload;
  std::string window;  // label of the calling web view
  Reply reply;
};

// A page's message as it reaches the host, before any check.
struct PageMessage {
  std::string key;         // the invoke key the bridge was given
  std::string origin_uri;  // URI of the document that sent it
  std::string window;      // label of the sending web view
  std::string command;
  Payload payload;
  Reply reply;
};

// A page's message as its web view hands it over: the JSON text of {key, cmd, args} (or
// {key, cmd, bytes}), not yet read.
struct RawPageMessage {
  std::string origin_uri;
  std::string window;
  std::string text;
  Reply reply;
};

// The longest page message the main thread reads itself (and only when no earlier message of its
// window is still being read). Reading JSON costs about a second per 50 MB, and a save or an
// export carries the whole document.
inline constexpr std::size_t kPageMessageReadOnMain = 64 * 1024;

// Page messages read on a worker (see receive_page_message) count from their arrival until just
// before they are handed on, across every window and host of the process. Work that gives way to
// the page, such as a parse from scratch while typing pauses, asks this so that it stops as soon
// as a long call arrives: reading a window's whole text beside that parse takes far longer than
// reading it alone. Any thread.
[[nodiscard]] bool long_page_message_arriving();
void long_page_message_arrives();
void long_page_message_read();

struct WindowSpec {
  std::string label;
  std::string url;  // a path into the page files, e.g. "index.html?restoreWindow=0"
  std::string title = "Quorlix";
  int width = 1100, height = 720;
  int min_width = 480, min_height = 320;
  bool visible = true;
  bool decorated = true, resizable = true, focused = true;
};

enum class WindowEventKind { CloseRequested, Destroyed, Focused };
struct WindowEvent {
  WindowEventKind kind;
  std::string label;
  bool focused = false;
};

enum class RunEventKind { Ready, Opened, ExitRequested };
struct RunEvent {
  RunEventKind kind;
  std::vector<std::string> urls;  // Opened
};

// Which host commands ("plugin:group|command") a window may call. Own commands are not in it.
class PermissionTable {
 public:
  struct Grant {
    std::vector<std::string> window_patterns;  // glob patterns: "main", "window-*"
  };
  void grant(std::string key, Grant grant);
  [[nodiscard]] bool allows(std::string_view key, std::string_view window_label) const;
  [[nodiscard]] const std::map<std::string, std::vector<Grant>, std::less<>>& entries() const { return table_; }

 private:
  std::map<std::string, std::vector<Grant>, std::less<>> table_;
};

[[nodiscard]] bool glob_match(std::string_view pattern, std::string_view text);

// Keeps the headless run loop alive while background work (an indexer, a task) may still
// send events or answer calls. Released on destruction.
class Activity {
 public:
  Activity() = default;
  explicit Activity(std::shared_ptr<std::atomic<int>> counter);
  Activity(Activity&&) noexcept = default;
  Activity& operator=(Activity&&) noexcept = default;
  Activity(const Activity&) = delete;
  Activity& operator=(const Activity&) = delete;
  ~Activity();

 private:
  std::shared_ptr<std::atomic<int>> counter_;
};

class Host {
 public:
  using InvokeHandler = std::function<bool(CommandCall&)>;  // false: name unknown
  using WindowEventHandler = std::function<void(Host&, const WindowEvent&)>;
  using RunEventHandler = std::function<void(Host&, const RunEvent&)>;
  using SetupHook = std::function<void(Host&)>;

  Host();
  virtual ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // ---- Shared state, registered once by type before the loop starts.
  template <class T>
  bool manage(std::shared_ptr<T> state) {
    return states_.emplace(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(state))).second;
  }
  template <class T>
  [[nodiscard]] std::shared_ptr<T> state() const {
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

  // ---- Handlers, installed once during start-up.
  void set_invoke_handler(InvokeHandler h) { invoke_handler_ = std::move(h); }
  void set_window_event_handler(WindowEventHandler h) { window_event_handler_ = std::move(h); }
  void set_run_event_handler(RunEventHandler h) { run_event_handler_ = std::move(h); }
  void set_setup_hook(SetupHook h) { setup_hook_ = std::move(h); }
  void set_permissions(PermissionTable table) { permissions_ = std::move(table); }
  void set_invoke_key(std::string key) { invoke_key_ = std::move(key); }
  [[nodiscard]] const std::string& invoke_key() const { return invoke_key_; }

  // ---- Page calls. Checks the key, origin, window and permissions, then routes the call to
  // the host's own commands or to the invoke handler. Main thread.
  void handle_page_message(PageMessage message);
  // Reads a page's message and hands it to handle_page_message. A message longer than
  // kPageMessageReadOnMain, and every message of a window behind one still being read, is read
  // on a worker, so the main thread never reads a long one and stays free meanwhile; each
  // window's messages still reach handle_page_message (on the main thread), or are answered when
  // they do not read (too deep, not a call), in the order they came. Main thread.
  void receive_page_message(RawPageMessage message);

  // ---- Events: to every window, or to one by label. Any thread; never blocks.
  void emit_all(std::string_view event, Json payload);
  void emit_to(std::string_view label, std::string_view event, Json payload);

  // ---- Main thread.
  void post(std::function<void()> fn);  // any thread
  [[nodiscard]] bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }
  // Runs fn on the main thread and waits for it at most `deadline`. A job that is dropped
  // unanswered (the loop ended) fails at once.
  template <class T>
  Result<T> run_on_main(std::function<T()> fn, std::chrono::milliseconds deadline);

  // ---- Windows (main thread).
  virtual Result<void> create_window(const WindowSpec& spec) = 0;
  [[nodiscard]] virtual std::vector<std::string> webview_labels() const = 0;
  [[nodiscard]] bool has_window(std::string_view label) const;
  [[nodiscard]] virtual std::optional<std::string> focused_window() const = 0;
  [[nodiscard]] virtual bool is_minimized(std::string_view label) const = 0;
  virtual Result<void> focus(std::string_view label) = 0;
  virtual Result<void> unminimize(std::string_view label) = 0;
  // Asks the window to close: its page may hold the close (it listens for close requests).
  virtual Result<void> request_close(std::string_view label) = 0;
  // Closes without asking.
  virtual Result<void> destroy(std::string_view label) = 0;
  // The hidden views that PDF and PNG exports render in; nullptr when this back end has no
  // display to render with (the headless host). Any thread: the answer is fixed once the host
  // is built; the views themselves are used on the main thread only.
  virtual ExportViews* export_views() { return nullptr; }

  // ---- Menu bar (main thread). The builder runs once, when the back end builds the menu;
  // back ends report clicks (and accelerators) with deliver_menu_event. Until a back end
  // installs its own, menus are recorded only (headless).
  using MenuBuilder = std::function<Result<MenuBar>(Host&)>;
  using MenuEventHandler = std::function<void(Host&, std::string_view id)>;
  void set_menu_builder(MenuBuilder b) { menu_builder_ = std::move(b); }
  void set_menu_event_handler(MenuEventHandler h) { menu_event_handler_ = std::move(h); }
  void set_menu_backend(std::unique_ptr<MenuBackend> backend) { menu_ = std::move(backend); }
  MenuBackend& menu() { return *menu_; }
  // Runs the builder and installs its bar; the builder's first error is returned.
  Result<void> build_menu();
  void deliver_menu_event(std::string_view id);

  // ---- Async run time: a worker pool for tasks and a pool for blocking calls. Any thread.
  TaskRuntime& runtime() { return *runtime_; }
  [[nodiscard]] Activity activity();

  // ---- Life cycle.
  // Runs the loop: opens the configured windows, runs the setup hook, sends Ready. Returns
  // the exit code when the loop ends.
  virtual int run(const std::vector<WindowSpec>& configured_windows) = 0;
  virtual void exit(int code) = 0;
  // Starts the program anew and ends this process with code 0.
  virtual void relaunch() = 0;

  // ---- For back ends and tests.
  void deliver_window_event(const WindowEvent& event);
  void deliver_run_event(const RunEvent& event);
  void run_setup_hook();
  [[nodiscard]] bool has_listener(std::string_view label, std::string_view event) const;
  [[nodiscard]] int busy() const { return busy_->load(); }

 protected:
  virtual void post_impl(std::function<void()> fn) = 0;
  // Sends a script-side callback invocation to the page of `label` (main thread).
  virtual void call_page_callback_impl(std::string_view label, std::uint32_t callback, const Json& payload) = 0;
  // Observes every emitted event before delivery (headless: written out). Any thread.
  virtual void on_emit(const std::optional<std::string>& target, std::string_view event, const Json& payload);
  // Observes every channel message (headless: written out). Any thread.
  virtual void on_channel(std::string_view label, std::uint32_t channel, const Json& message);
  // Dialogs for the page: answer a path, null when cancelled. Main thread.
  virtual void dialog_impl(std::string_view kind, const Json& options, std::string_view window, Reply reply) = 0;
  void set_main_thread(std::thread::id id) { main_thread_ = id; }
  void forget_window(std::string_view label);  // drops its listeners
  // Lets go of the shared state while the back end is still whole: a state's own threads (the
  // file watch's) stop there, before they could call a back end half taken down. The first
  // thing each back end's destructor does.
  void release_states() { states_.clear(); }

 private:
  friend class Channel;
  void channel_post(std::string label, std::uint32_t channel, Json message);
  void answer_host_command(CommandCall& call);
  struct Reading;  // one window's messages waiting to be read on a worker
  void read_waiting(const std::shared_ptr<Reading>& reading, const std::string& window);
  void deliver_event_now(const std::optional<std::string>& target, const std::string& event, const Json& payload);

  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
  InvokeHandler invoke_handler_;
  WindowEventHandler window_event_handler_;
  RunEventHandler run_event_handler_;
  SetupHook setup_hook_;
  MenuBuilder menu_builder_;
  MenuEventHandler menu_event_handler_;
  std::unique_ptr<MenuBackend> menu_ = std::make_unique<RecordingMenu>();
  PermissionTable permissions_;
  std::string invoke_key_;
  std::thread::id main_thread_;
  std::unique_ptr<TaskRuntime> runtime_;
  std::shared_ptr<std::atomic<int>> busy_ = std::make_shared<std::atomic<int>>(0);

  // Windows with messages read on a worker and not yet handed on, each with how many. Main thread.
  struct WindowReads {
    std::shared_ptr<Reading> reading;
    std::size_t unfinished = 0;
    Activity busy;  // the headless loop waits for them
  };
  std::map<std::string, WindowReads, std::less<>> reads_;

  // Page listeners: window label -> event name -> {listener id -> callback id}. Main thread.
  std::map<std::string, std::map<std::string, std::map<std::uint32_t, std::uint32_t>>, std::less<>> listeners_;
  std::uint32_t next_listener_id_ = 1;
};

// A message channel to one page, passed by the page as "__CHANNEL__:ID". Messages are numbered
// from 0; the page delivers them in that order and drops the channel after the end marker.
// Any thread.
class Channel {
 public:
  Channel(Host& host, std::string label, std::uint32_t id);
  void send(Json message);
  void end();
  [[nodiscard]] std::uint32_t id() const { return id_; }

 private:
  Host* host_;
  std::string label_;
  std::uint32_t id_;
  std::shared_ptr<std::atomic<std::uint64_t>> next_;
};

// Reads "__CHANNEL__:ID" (decimal, at most 4294967295, an optional leading "+").
[[nodiscard]] Result<std::uint32_t> parse_channel(std::string_view text);

// A fresh random invoke key (128 bits, hex).
[[nodiscard]] std::string random_invoke_key();
// Constant-time comparison, so the key cannot be guessed byte by byte from timing.
[[nodiscard]] bool keys_equal(std::string_view a, std::string_view b);

template <class T>
Result<T> Host::run_on_main(std::function<T()> fn, std::chrono::milliseconds deadline) {
  if (on_main_thread()) return fn();
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  // Only the job holds the promise, so a job dropped unrun breaks it and wakes the waiter.
  post([promise = std::move(promise), fn = std::move(fn)]() mutable { promise->set_value(fn()); });
  // A dropped job destroys its promise: the future then reports a broken promise at once.
  if (future.wait_for(deadline) != std::future_status::ready) return std::unexpected(std::string("timed out waiting for the main thread"));
  try {
    return future.get();
  } catch (const std::future_error&) {
    return std::unexpected(std::string("the main thread dropped the job"));
  }
}

}  // namespace quorlix::host
