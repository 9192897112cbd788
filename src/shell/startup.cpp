#include "shell/startup.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "host/url.h"
#include "shell/dispatch.h"
#include "shell/open_files.h"
#include "shell/windows.h"
#include "menu/menu.h"
#include "syntax/registry.h"
#include "updater/update_manager.h"

namespace quorlix {

namespace {
constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

std::string current_folder() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

// Invalid UTF-8 is read as U+FFFD, which is never "-", so only the first byte matters here.
bool is_option(const std::string& arg) { return !arg.empty() && arg[0] == '-'; }

}  // namespace

std::optional<OpenItem> next_command_line_item(std::vector<std::string>::const_iterator& it,
                                               std::vector<std::string>::const_iterator end, const std::string& base) {
  for (; it != end; ++it) {
    const std::string& arg = *it;
    if (arg.empty() || is_option(arg)) continue;
    std::string path = arg;
    if (arg[0] != '/' && !base.empty()) path = base + (base.ends_with('/') ? "" : "/") + arg;
    ++it;
    return shell::classify_open_path(path);
  }
  return std::nullopt;
}

std::optional<std::string> file_url_path(std::string_view url) {
  constexpr std::string_view scheme = "file://";
  if (url.size() < scheme.size()) return std::nullopt;
  for (std::size_t i = 0; i < scheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return std::nullopt;
  url.remove_prefix(scheme.size());
  auto slash = url.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto hostname = url.substr(0, slash);
  if (!hostname.empty() && hostname != "localhost") return std::nullopt;
  auto path = url.substr(slash);
  if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
  return host::percent_decode(path);
}

void setup_app(host::Host& host, const std::vector<std::string>& arguments) {
  std::string base = current_folder();
  std::vector<OpenItem> items;
  auto it = arguments.size() > 1 ? arguments.begin() + 1 : arguments.end();
  while (auto item = next_command_line_item(it, arguments.end(), base)) items.push_back(std::move(*item));
  shell::deliver_open_items(host, std::move(items));
}

void on_run_event(host::Host& host, const host::RunEvent& event) {
  switch (event.kind) {
    case host::RunEventKind::Ready:
      if (auto inbox = host.state<OpenFilesInbox>()) inbox->ready.store(true);
      break;
    case host::RunEventKind::Opened: {
      std::vector<OpenItem> items;
      for (const auto& url : event.urls)
        if (auto path = file_url_path(url)) items.push_back(shell::classify_open_path(*path));
      shell::deliver_open_items(host, std::move(items));
      break;
    }
    default:
      break;
  }
}

void on_menu_event(host::Host& host, std::string_view id) {
  auto state = host.state<AppState>();
  menu::handle_menu_event(host, *state, id, [&] { (void)shell::create_editor_window(host, *state, std::nullopt); });
}

void prepare_host(host::Host& host, std::vector<std::string> arguments) {
  host.set_invoke_key(host::random_invoke_key());
  host.manage(std::make_shared<AppState>());
  host.manage(std::make_shared<OpenFilesInbox>());
  host.manage(std::make_shared<updater::UpdateManager>());
  host.manage(std::make_shared<syntax::SyntaxRegistry>());
  host.set_menu_builder([](host::Host& h) { return menu::build_app_menu(*h.state<AppState>(), kProductName, kVersion); });
  host.set_menu_event_handler(on_menu_event);
  host.set_setup_hook([arguments = std::move(arguments)](host::Host& h) { setup_app(h, arguments); });
  host.set_window_event_handler(shell::on_window_event);
  host.set_invoke_handler([&host](host::CommandCall& call) { return shell::invoke_handler(host, call); });
  host.set_run_event_handler(on_run_event);
}

Result<Context> build_context_on_own_thread() {
  struct Job {
    Result<Context> result = std::unexpected(std::string("the generated application context failed during its creation"));
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextThreadStack);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        auto r = generate_app_context();
        j->result = r ? std::move(r)
                      : Result<Context>(std::unexpected("the generated application context failed during its creation: " + r.error()));
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return std::unexpected(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  return std::move(job.result);
}

}  // namespace quorlix
