/*
 * Prepares the host for a run and turns outside requests into opened files. prepare_host registers
 * the shared state objects and the commands' ports, then installs the menu, setup, window, invoke
 * and run-event handlers. The same WindowsState and OpenFilesInbox objects are handed both to the
 * host and to the ports, so commands and events act on one state. When the host calls the setup
 * hook, the arguments captured by prepare_host become open items, resolved against the working
 * folder. An Opened run event does the same with file URLs. build_context_on_own_thread runs the
 * context generation on a separate thread with a larger stack and waits for it.
 */
#include "shell/startup.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "commands/commands.h"
#include "commands/follow.h"
#include "core/descriptor_limit.h"
#include "default_app/default_app.h"
#include "export/export.h"
#include "fileio/document_registry.h"
#include "fileio/whole_versions.h"
#include "host/url.h"
#include "menu/menu.h"
#include "shell/open_files.h"
#include "shell/session.h"
#include "shell/windows.h"
#include "syntax/registry.h"
#include "updater/config.h"
#include "updater/update_manager.h"

namespace quorlix::shell {

namespace {
// Stack size for the thread that runs generate_app_context; the error text written when that
// thread cannot be created names 8MiB, the same value.
constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// Gives an empty string when getcwd fails, for example when the folder's path does not fit in
// PATH_MAX. With an empty base, next_command_line_item leaves relative arguments as they were
// given.
std::string current_folder() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

// Invalid UTF-8 is read as U+FFFD, which is never "-", so only the first byte matters here.
bool is_option(const std::string& arg) { return !arg.empty() && arg[0] == '-'; }

}  // namespace

// Walks the arguments from `it`, skipping every empty argument and every one that starts with '-',
// and classifies the first one left. With base "/home/u", "notes.txt" becomes "/home/u/notes.txt".
// With base "/", it becomes "/notes.txt" because no second slash is added. "/etc/x" is kept as it
// is.
std::optional<OpenItem> next_command_line_item(std::vector<std::string>::const_iterator& it, std::vector<std::string>::const_iterator end,
                                               const std::string& base) {
  for (; it != end; ++it) {
    const std::string& arg = *it;
    if (arg.empty() || is_option(arg)) continue;
    std::string path = arg;
    if (arg[0] != '/' && !base.empty()) path = base + (base.ends_with('/') ? "" : "/") + arg;
    // Moves past the argument being returned, so the caller's next call resumes after it; without
    // this step, a loop over the results would get the same item again forever.
    ++it;
    return classify_open_path(path);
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
  // The query and the fragment are cut off before decoding, so an encoded "%3F" in a file name
  // stays part of the path instead of ending it.
  if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
  // "%00" decodes to a NUL, where the system would cut the path: such a URL names no file.
  auto decoded = host::percent_decode(path);
  if (decoded.find('\0') != std::string::npos) return std::nullopt;
  return decoded;
}

// The first argument is the program's own name and is skipped. Items keep the order of the
// arguments, and the list is delivered even when it is empty. The handle returned by
// spawn_blocking is dropped, so start-up goes on while the sweep runs.
void setup_app(host::Host& host, const std::vector<std::string>& arguments) {
  // An export killed mid-way leaves its temporary folder, with the document's text in it.
  // Swept once per start, off the main thread; nothing waits for it.
  (void)host.runtime().spawn_blocking([activity = host.activity()] { exporting::remove_stale_export_folders(); });
  std::string base = current_folder();
  std::vector<OpenItem> items;
  // With no arguments, or only the program's name, the iterator starts at the end and no item is
  // produced.
  auto it = arguments.size() > 1 ? arguments.begin() + 1 : arguments.end();
  while (auto item = next_command_line_item(it, arguments.end(), base)) items.push_back(std::move(*item));
  deliver_open_items(host, std::move(items));
}

// Ready marks the inbox as ready, but only when an inbox was registered. For Opened, each URL that
// file_url_path rejects, such as another scheme or another host, is dropped without notice; the
// others keep their order.
void on_run_event(host::Host& host, const host::RunEvent& event) {
  switch (event.kind) {
    case host::RunEventKind::Ready:
      if (auto inbox = host.state<OpenFilesInbox>()) inbox->ready.store(true);
      break;
    case host::RunEventKind::Opened: {
      std::vector<OpenItem> items;
      for (const auto& url : event.urls)
        if (auto path = file_url_path(url)) items.push_back(classify_open_path(*path));
      deliver_open_items(host, std::move(items));
      break;
    }
    default: break;
  }
}

// Returns without acting when either state is not registered. The quit callback only sets the
// windows' quitting flag; closing the windows is left to whatever reads that flag.
void on_menu_event(host::Host& host, std::string_view id) {
  auto menu_state = host.state<menu::MenuState>();
  auto windows = host.state<WindowsState>();
  if (!menu_state || !windows) return;
  menu::handle_menu_event(host, *menu_state, id,
                          {[&] { (void)create_editor_window(host, *windows, std::nullopt); }, [&] { windows->quitting.store(true); }});
}

// The arguments are taken by value and moved into the setup hook, so they outlive the caller until
// the hook runs. The windows and inbox objects are made before registration because the session
// and shell ports below capture the same shared pointers. The documents object is likewise shared
// with FileFollow.
void prepare_host(host::Host& host, std::vector<std::string> arguments) {
  // Every open document may hold a descriptor; a session's usual soft limit of 1024 would end
  // saves, searches and exports at about a thousand documents.
  raise_descriptor_limit();
  // Each run sets a fresh random invoke key.
  host.set_invoke_key(host::random_invoke_key());
  auto windows = std::make_shared<WindowsState>();
  auto inbox = std::make_shared<OpenFilesInbox>();
  auto menu_state = std::make_shared<menu::MenuState>();
  host.manage(windows);
  auto documents = std::make_shared<fileio::Documents>();
  host.manage(documents);
  host.manage(std::make_shared<commands::FileFollow>(host, documents));
  host.manage(std::make_shared<fileio::WholeVersions>());
  host.manage(menu_state);
  host.manage(inbox);
  host.manage(std::make_shared<updater::UpdateManager>());
  host.manage(std::make_shared<updater::Config>(updater::config_for_this_run(kVersion)));
  host.manage(std::make_shared<syntax::SyntaxRegistry>());
  host.manage(std::make_shared<commands::SessionPort>(session_port(windows)));
  host.manage(std::make_shared<commands::ShellPort>(shell_port(windows, inbox)));
  host.manage(std::make_shared<commands::MenuPort>(menu::menu_port(menu_state)));
  host.manage(std::make_shared<commands::DefaultAppPort>(default_app::system_default_app_port()));
  // The menu builder dereferences the MenuState lookup without a check; it relies on the
  // registration made above.
  host.set_menu_builder([](host::Host& h) { return menu::build_app_menu(*h.state<menu::MenuState>(), kProductName, kVersion); });
  host.set_menu_event_handler(on_menu_event);
  host.set_setup_hook([arguments = std::move(arguments)](host::Host& h) { setup_app(h, arguments); });
  host.set_window_event_handler(on_window_event);
  // The command table is built once. Each invoke call shares it through the captured pointer,
  // while the host itself is captured by reference.
  auto table = std::make_shared<const commands::CommandTable>(commands::program_commands());
  host.set_invoke_handler([&host, table](host::CommandCall& call) { return commands::dispatch_command(*table, host, call); });
  host.set_run_event_handler(on_run_event);
}

// Job starts with a bare error text; the worker always replaces it, with the context or with the
// generator's error behind the same prefix. Job lives on the calling thread's stack, so the join
// before reading it is required. The lambda has no captures, so it converts to the plain function
// pointer that pthread_create takes. A failed pthread_create returns the strerror text of its code
// without running the generator.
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

}  // namespace quorlix::shell
