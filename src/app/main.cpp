// The program: start-up on the main thread, then the GTK event loop until the last editor
// window closes.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/gtk_host.h"
#include "lib/app.h"

namespace {
int app_main(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  quorlix::host::GtkHost::Options options;
#ifdef QUORLIX_TEST_AUTOMATION
  for (const auto& a : arguments) options.automation = options.automation || a == "--automation";
#endif
  quorlix::host::GtkHost host(options);
  quorlix::prepare_host(host, arguments);

  auto context = quorlix::build_context_on_own_thread();
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().c_str());
    return 101;
  }
  host.set_permissions(context->permissions);
  if (auto built = host.build(); !built) {
    std::fprintf(stderr, "error while building Quorlix: %s\n", built.error().c_str());
    return 101;
  }
  return host.run(context->windows);
}
}  // namespace

int main(int argc, char** argv) { return app_main(argc, argv); }
