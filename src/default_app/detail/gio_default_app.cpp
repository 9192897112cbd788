// The Linux side of default applications: GIO reads and writes the user's mimeapps.list and
// knows the installed desktop entries, so "installed" here means that the desktop entry
// com.quorlix.app.desktop is found where the system looks for applications.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "default_app/default_app.h"

namespace quorlix::default_app {

namespace {
// GObject references owned by one scope.
template <class T>
struct GUnref {
  void operator()(T* p) const { g_object_unref(p); }
};
template <class T>
using GRef = std::unique_ptr<T, GUnref<T>>;

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};

// A MIME type GIO can be asked about: "type/subtype", both parts non-empty, no blanks.
bool looks_like_mime(std::string_view mime) {
  auto slash = mime.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == mime.size()) return false;
  if (mime.find('/', slash + 1) != std::string_view::npos) return false;
  return mime.find_first_of(" \t\r\n;") == std::string_view::npos;
}

class GioDefaultApp : public DefaultAppBackend {
 public:
  std::string platform() const override { return "linux"; }
  bool can_set() const override { return true; }

  std::optional<CurrentDefault> current_default(const FileType& type) override {
    // As on other systems, the type's first identifier speaks for it.
    if (type.mime.empty() || !looks_like_mime(type.mime.front())) return std::nullopt;
    GRef<GAppInfo> app(g_app_info_get_default_for_type(type.mime.front().c_str(), FALSE));
    if (!app) return std::nullopt;
    const char* name = g_app_info_get_name(app.get());
    const char* id = g_app_info_get_id(app.get());
    return CurrentDefault{name ? name : "", id && std::string_view(id) == kDesktopEntryId};
  }

  Result<void> make_default(const std::vector<FileType>& types) override {
    GRef<GDesktopAppInfo> self(g_desktop_app_info_new(std::string(kDesktopEntryId).c_str()));
    if (!self)
      return std::unexpected("Quorlix can make itself the default app only when it runs as an installed app (" +
                             std::string(kDesktopEntryId) + ").");
    for (const auto& type : types) {
      for (const auto& mime : type.mime) {
        if (!looks_like_mime(mime)) return std::unexpected("Linux doesn't know the type " + mime);
        GError* raw = nullptr;
        if (!g_app_info_set_as_default_for_type(G_APP_INFO(self.get()), mime.c_str(), &raw)) {
          std::unique_ptr<GError, ErrorFree> error(raw);
          return std::unexpected("Linux didn't change the default app for " + mime + ": " +
                                 (error && error->message ? error->message : "unknown error"));
        }
      }
    }
    return {};
  }
};
}  // namespace

std::unique_ptr<DefaultAppBackend> make_system_backend() { return std::make_unique<GioDefaultApp>(); }

}  // namespace quorlix::default_app
