// The program: start-up on the main thread, then the GTK event loop until the last editor
// window closes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/build_config.h"
#include "export/export.h"
#include "host/gtk/gtk_host.h"
#include "host/gtk/gtk_menu.h"
#include "shell/context.h"
#include "shell/page_files.h"
#include "shell/single_instance.h"
#include "shell/startup.h"

namespace {
// How long the program's end waits for its tasks.
constexpr std::chrono::milliseconds kEndGrace{1000};

int app_main(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  // Answered before anything starts, so that it needs no display and no running instance.
  if (arguments.size() == 2 && arguments[1] == "--version") {
    std::printf("%s %s\n", quorlix::shell::kProductName, quorlix::kVersion);
    return 0;
  }
  // One Quorlix per user and home: a second launch hands its files over and ends.
  const auto instance_socket = quorlix::shell::instance_socket_path();
  if (!instance_socket.empty() &&
      quorlix::shell::hand_over_to_running_instance(instance_socket, quorlix::shell::hand_over_from_arguments(arguments)))
    return 0;
  quorlix::host::GtkHost::Options options;
#ifdef QUORLIX_TEST_AUTOMATION
  for (const auto& a : arguments) options.automation = options.automation || a == "--automation";
#endif
  // The page scheme serves the page files compiled into the program.
  options.serve_page = [](std::string_view url) -> std::optional<quorlix::host::PageResponse> {
    auto served = quorlix::page_files::serve(url);
    if (!served) return std::nullopt;
    return quorlix::host::PageResponse{std::move(served->content_type), std::move(served->body)};
  };
  quorlix::host::GtkHost host(options);
  host.set_menu_backend(quorlix::host::make_gtk_menu(host));
  quorlix::shell::prepare_host(host, arguments);
  // Without the socket (another instance raced us to it) this one still runs, alone. The
  // socket is released before the host goes, so no hand-over reaches a host being torn down.
  struct ReleaseOnExit {
    std::shared_ptr<quorlix::shell::InstanceServer> server;
    ~ReleaseOnExit() {
      if (server) server->release();
    }
  } instance;
  if (auto server = quorlix::shell::InstanceServer::listen(host, instance_socket)) {
    instance.server = *server;
    host.manage(instance.server);
  }

  auto context = quorlix::shell::build_context_on_own_thread();
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().c_str());
    return 101;
  }
  host.set_permissions(context->permissions);
  if (auto built = host.build(); !built) {
    std::fprintf(stderr, "error while building Quorlix: %s\n", built.error().c_str());
    return 101;
  }
  if (auto menu = host.build_menu(); !menu) {
    std::fprintf(stderr, "error while building Quorlix: %s\n", menu.error().c_str());
    return 101;
  }
  int code = host.run(context->windows);
  // The last window is gone. A Markdown render still running for an export would hold a core
  // for as long as it runs: it goes now. What the tasks of the run time still do (a session
  // write, a search through gigabytes, an export waiting for a view that is gone) may finish
  // within the grace; past it the process ends without them, as the user asked.
  quorlix::exporting::stop_markdown_renders();
  if (!host.runtime().wait_idle_until(std::chrono::steady_clock::now() + kEndGrace)) {
    if (instance.server) instance.server->release();
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}
}  // namespace

int main(int argc, char** argv) { return app_main(argc, argv); }
