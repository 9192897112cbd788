// The host on GTK 3 and WebKitGTK 4.1: one native window and web view per label, all sharing
// one web context (so local storage is shared), the page scheme serving the page files it is
// given, the asset scheme serving local files to Markdown images, and the bridge injected into
// editor windows. GTK and WebKit are touched on the main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/host.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace quorlix::host {

// A page file as the page scheme answers it.
struct PageResponse {
  std::string content_type;
  std::string body;
};
// Finds the page file a page-scheme URL names; nothing answers "not found". Main thread.
using PageServer = std::function<std::optional<PageResponse>(std::string_view url)>;

class GtkHost : public Host {
 public:
  struct Options {
    bool automation = false;  // a WebDriver session may drive the window `main` (test builds only)
    PageServer serve_page;
    // Observers of every event and channel message the host sends (the command-line harness
    // writes them out). Any thread; must be thread-safe.
    std::function<void(const std::optional<std::string>& target, std::string_view event, const Json& payload)> observe_emit;
    std::function<void(std::string_view label, std::uint32_t channel, const Json& message)> observe_channel;
  };
  explicit GtkHost(Options options);
  ~GtkHost() override;

  // Opens the display and the shared web context. Fails without a display.
  Result<void> build();

  Result<void> create_window(const WindowSpec& spec) override;
  [[nodiscard]] std::vector<std::string> webview_labels() const override;
  [[nodiscard]] std::optional<std::string> focused_window() const override;
  [[nodiscard]] bool is_minimized(std::string_view label) const override;
  Result<void> focus(std::string_view label) override;
  Result<void> unminimize(std::string_view label) override;
  Result<void> request_close(std::string_view label) override;
  Result<void> destroy(std::string_view label) override;
  ExportViews* export_views() override;

  // For the export views (gtk_export_views.cpp). Main thread.
  struct NativeView {
    GtkWidget* window;
    WebKitWebView* view;
  };
  [[nodiscard]] std::optional<NativeView> native_view(std::string_view label) const;
  // A hidden export view: an offscreen window whose web view loads spec.url, runs none of the
  // page's scripts and stays on that page.
  Result<void> create_export_window(ExportViewSpec spec);
  // Stops the export view's loading; the cancelled load then finishes with what arrived.
  void stop_export_load(std::string_view label);

  int run(const std::vector<WindowSpec>& configured_windows) override;
  void exit(int code) override;
  void relaunch() override;

  struct Impl;  // GTK state and signal handlers (gtk_host.cpp)

 protected:
  void post_impl(std::function<void()> fn) override;
  void call_page_callback_impl(std::string_view label, std::uint32_t callback, const Json& payload) override;
  void dialog_impl(std::string_view kind, const Json& options, std::string_view window, Reply reply) override;
  void on_emit(const std::optional<std::string>& target, std::string_view event, const Json& payload) override;
  void on_channel(std::string_view label, std::uint32_t channel, const Json& message) override;

 private:
  std::unique_ptr<Impl> impl_;
  std::unique_ptr<ExportViews> export_views_;
};

}  // namespace quorlix::host
