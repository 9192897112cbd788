#include "shell/windows.h"

#include "shell/context.h"
#include "shell/open_files.h"
#include "shell/session.h"
#include "shell/single_instance.h"
#include "updater/update_manager.h"

namespace quorlix::shell {

std::string editor_window_url(std::optional<std::uint64_t> restore_index) {
  if (!restore_index) return "index.html";
  return "index.html?restoreWindow=" + std::to_string(*restore_index);
}

Result<std::string> create_editor_window(host::Host& host, WindowsState& state, std::optional<std::uint64_t> restore_index) {
  std::string label;
  do {
    label = "window-" + std::to_string(state.window_counter.fetch_add(1));
  } while (host.has_window(label));
  auto built = host.create_window(editor_window_spec(label, editor_window_url(restore_index)));
  if (!built) return std::unexpected(built.error());
  state.open_window_count.fetch_add(1);
  return label;
}

void remove_open_files_listener(OpenFilesInbox& inbox, std::string_view label) {
  // A poisoned inbox is used as it is: forgetting a listener cannot make it worse.
  auto lists = inbox.lists.lock_anyway();
  if (auto it = lists->listeners.find(std::string(label)); it != lists->listeners.end()) lists->listeners.erase(it);
}

bool restart_if_update_pending(host::Host& host) {
  auto manager = host.state<updater::UpdateManager>();
  if (!manager || !manager->restart_pending.load()) return false;
  // The new program must find the instance socket free, or it would hand itself over to us.
  if (auto instance = host.state<InstanceServer>()) instance->release();
  host.relaunch();
  return true;
}

void request_app_exit(host::Host& host) { host.exit(0); }

namespace {
// Counts one editor window down; true when it was the last. A Destroyed that arrives with
// nothing counted (a window the host built on its own) must not wrap the count around.
bool count_window_closed(WindowsState& state) {
  auto open = state.open_window_count.load();
  while (open > 0 && !state.open_window_count.compare_exchange_weak(open, open - 1)) {
  }
  return open == 1;
}
}  // namespace

void on_window_event(host::Host& host, const host::WindowEvent& event) {
  if (event.kind != host::WindowEventKind::Destroyed) return;
  if (host::is_export_label(event.label)) return;
  auto inbox = host.state<OpenFilesInbox>();
  auto state = host.state<WindowsState>();
  if (inbox) remove_open_files_listener(*inbox, event.label);
  if (!state) return;
  forget_window_state(*state, event.label);
  if (!count_window_closed(*state)) return;
  if (restart_if_update_pending(host)) return;
  request_app_exit(host);
}

void cancel_quit(host::Host& host, WindowsState& state) {
  auto open = host.webview_labels();
  state.quitting.exchange(false);
  if (auto states = state.window_states.lock()) prune_window_states(**states, open);
}

void quit_all_windows(host::Host& host, WindowsState& state) {
  state.quitting.exchange(true);
  for (const auto& label : host.webview_labels()) (void)host.request_close(label);
}

commands::ShellPort shell_port(std::shared_ptr<WindowsState> windows, std::shared_ptr<OpenFilesInbox> inbox) {
  return {[windows](host::Host& host, std::optional<std::uint64_t> restore_index) {
            return create_editor_window(host, *windows, restore_index);
          },
          [inbox](const std::string& label) { return take_pending_open_files(*inbox, label); },
          [windows](host::Host& host) { cancel_quit(host, *windows); }, [windows](host::Host& host) { quit_all_windows(host, *windows); }};
}

}  // namespace quorlix::shell
