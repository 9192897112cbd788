#include "host/gtk/gtk_host.h"

#include <gio/gunixinputstream.h>
#include <gtk/gtk.h>
#include <spawn.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>

#include "core/descriptor_limit.h"
#include "core/own_executable.h"
#include "host/asset_image.h"
#include "host/gtk/bridge_script.h"
#include "host/gtk/gtk_export_views.h"
#include "host/rendering.h"
#include "host/url.h"

extern char** environ;

namespace quorlix::host {

namespace {

// Holds a GObject reference; no copies, so each reference is released exactly once.
template <class T>
class GRef {
 public:
  GRef() = default;
  explicit GRef(T* p) : p_(p) {}
  GRef(GRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  GRef& operator=(GRef&& o) noexcept {
    if (this != &o) reset(std::exchange(o.p_, nullptr));
    return *this;
  }
  GRef(const GRef&) = delete;
  GRef& operator=(const GRef&) = delete;
  ~GRef() { reset(); }
  void reset(T* p = nullptr) {
    if (p_) g_object_unref(p_);
    p_ = p;
  }
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

// The page may load image files from anywhere on disk through this scheme.
constexpr const char* kAssetScheme = "asset";
constexpr const char* kPageScheme = "quorlix";
constexpr std::string_view kCloseRequested = "quorlix://close-requested";
constexpr std::string_view kDragDrop = "quorlix://drag-drop";

// Scripts only from the page itself; styles may be inline (the editor writes style elements);
// images from the page, the asset scheme and data URLs.
constexpr const char* kContentSecurityPolicy =
    "default-src 'self' quorlix://localhost; script-src 'self' quorlix://localhost; "
    "style-src 'self' quorlix://localhost 'unsafe-inline'; img-src 'self' quorlix://localhost asset: data: blob:; "
    "font-src 'self' quorlix://localhost data:; connect-src 'self' quorlix://localhost; object-src 'none'; base-uri 'none'";

// An export is measured and printed once its page has loaded, but a lazy image loads only when
// it nears the viewport, which may be after the measuring or never (printing does not scroll).
// So every image of an export page loads now, and its load ends when they all have (or failed).
constexpr std::string_view kLoadEveryImage =
    "const images = Array.from(document.images);\n"
    "for (const image of images) if (image.loading === 'lazy') image.loading = 'eager';\n"
    "await Promise.all(images.map((image) => image.decode().catch(() => {})));\n";

void finish_with_error(WebKitURISchemeRequest* request, const char* text) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

}  // namespace

struct GtkHost::Impl {
  struct Window {
    std::string label;
    GtkWidget* window = nullptr;  // owned by GTK until destroyed
    WebKitWebView* view = nullptr;
    GRef<WebKitUserContentManager> content;
    bool minimized = false;
    // Export views only: the page's decoded path, the one page the view may show, and the
    // export's page-load handler.
    std::string export_page_path;
    std::function<void(std::string_view url, PageLoad load, std::string_view failure)> on_export_load;
    bool export_load_failed = false;   // the current navigation failed: its "finished" is no load
    bool export_load_stopped = false;  // the export stopped the current navigation: it ends with what arrived
  };

  // An export page's load that waits for its images.
  struct ImagesWait {
    Impl* impl;
    std::string label;
    std::string url;
  };

  GtkHost* host;
  Options options;
  GRef<WebKitWebContext> context;
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows;
  std::optional<std::string> focused;
  std::optional<int> exit_code;
  bool relaunch = false;
  bool loop_running = false;
  std::string executable;
  // WebKit paints and composites through GL. Where GL is Mesa's software rasterizer, a frame
  // drawn that way costs several times what WebKit's unaccelerated drawing does (a file's first
  // lines took over half a second to appear), so such machines get the unaccelerated path.
  bool gpu_rendering = gpu_rendering_available("/dev/dri", std::getenv("LIBGL_ALWAYS_SOFTWARE"));

  Window* find(std::string_view label) {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }

  // ---- schemes

  static void serve_page(WebKitURISchemeRequest* request, gpointer data) {
    const auto& serve = static_cast<Impl*>(data)->options.serve_page;
    auto served = serve ? serve(webkit_uri_scheme_request_get_uri(request)) : std::nullopt;
    if (!served) return finish_with_error(request, "not found");
    auto* body = new std::string(std::move(served->body));
    auto size = static_cast<gint64>(body->size());
    // The bytes own `body` and free it when the stream is done with them.
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    GRef<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_content_type(response.get(), served->content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (served->content_type == "text/html") soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "quorlix://localhost");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  }

  // Serves image files only (by name and by their first bytes) and only regular files, as
  // open_image_file decides on the opened file: the scope is the whole disk, and this runs on the
  // main thread, which a FIFO or device must never hold.
  static void serve_asset(WebKitURISchemeRequest* request, gpointer) {
    std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    constexpr std::string_view prefix = "asset://localhost/";
    if (!uri.starts_with(prefix)) return finish_with_error(request, "not found");
    auto rest = uri.substr(prefix.size());
    if (auto cut = rest.find_first_of("?#"); cut != std::string_view::npos) rest = rest.substr(0, cut);
    std::string path = percent_decode(rest);
    if (path.empty() || path[0] != '/') path.insert(path.begin(), '/');
    Descriptor file;
    auto image = open_image_file(path, file);
    if (!image) return finish_with_error(request, image.error().c_str());
    // The stream owns the descriptor from here on and closes it when WebKit is done reading.
    GRef<GInputStream> stream(g_unix_input_stream_new(file.release(), TRUE));
    std::string mime(image->content_type);
    webkit_uri_scheme_request_finish(request, stream.get(), static_cast<gint64>(image->size), mime.c_str());
  }

  // ---- page messages

  // The bridge posts each call as JSON text and takes each answer as JSON text, so the main
  // thread only copies them: the host reads a long call on a worker, and the page reads its answer.
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* w = static_cast<Window*>(data);
    auto* self = static_cast<GtkHost*>(g_object_get_data(G_OBJECT(w->window), "quorlix-host"));
    std::string text;
    if (jsc_value_is_string(value)) {
      gchar* chars = jsc_value_to_string(value);
      if (chars) text = chars;
      g_free(chars);
    }
    webkit_script_message_reply_ref(reply);
    auto* ctx = static_cast<JSCContext*>(g_object_ref(jsc_value_get_context(value)));
    // The answer may come from any thread; it is handed to the page on the main thread.
    Reply answer([self, reply, ctx](Result<Json> r) {
      Json out = r ? Json{{"ok", *r}} : Json{{"err", r.error()}};
      self->post([reply, ctx, text = out.dump(-1, ' ', false, Json::error_handler_t::replace)] {
        JSCValue* v = jsc_value_new_string(ctx, text.c_str());
        webkit_script_message_reply_return_value(reply, v);
        g_object_unref(v);
        webkit_script_message_reply_unref(reply);
        g_object_unref(ctx);
      });
    });
    const char* uri = webkit_web_view_get_uri(w->view);
    self->receive_page_message(RawPageMessage{uri ? uri : "", w->label, std::move(text), std::move(answer)});
    return TRUE;
  }

  // ---- window signals

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    auto* self = static_cast<GtkHost*>(g_object_get_data(G_OBJECT(w->window), "quorlix-host"));
    self->deliver_window_event({WindowEventKind::CloseRequested, w->label});
    // A page that listens decides: it destroys its window itself unless it keeps it open.
    if (self->has_listener(w->label, kCloseRequested)) {
      self->emit_to(w->label, kCloseRequested, Json::object());
      return TRUE;
    }
    return FALSE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    auto* self = static_cast<GtkHost*>(g_object_get_data(G_OBJECT(w->window), "quorlix-host"));
    std::string label = w->label;
    auto& impl = *self->impl_;
    if (impl.focused == label) impl.focused.reset();
    // This record goes with this handler, the web view only after it (with the window's
    // children): no signal of the view may reach the record once it is gone.
    g_signal_handlers_disconnect_by_data(w->view, w);
    g_signal_handlers_disconnect_by_data(w->content.get(), w);
    auto node = impl.windows.extract(label);  // keeps `w` alive until this handler returns
    self->deliver_window_event({WindowEventKind::Destroyed, label});
  }

  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    auto* self = static_cast<GtkHost*>(g_object_get_data(G_OBJECT(w->window), "quorlix-host"));
    self->impl_->focused = w->label;
    self->deliver_window_event({WindowEventKind::Focused, w->label, true});
    return FALSE;
  }

  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    static_cast<Window*>(data)->minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    return FALSE;
  }

  // Only the page itself may be shown: a dropped file or a link must not navigate the view.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      std::string_view uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (!uri.starts_with(kPageOrigin)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    return FALSE;
  }

  // An export view shows its own page and nothing else: no other page, no new window.
  static gboolean on_export_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      auto* w = static_cast<Window*>(data);
      auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      std::string_view uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (!uri.starts_with("file://") || normalized_url_path(uri) != w->export_page_path) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    return FALSE;
  }

  static void on_export_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (!w->on_export_load) return;
    const char* uri = webkit_web_view_get_uri(view);
    if (event == WEBKIT_LOAD_STARTED) {
      w->export_load_failed = false;
      w->export_load_stopped = false;
      w->on_export_load(uri ? uri : "", PageLoad::started, {});
    }
    if (event == WEBKIT_LOAD_FINISHED && !w->export_load_failed) {
      auto* self = static_cast<GtkHost*>(g_object_get_data(G_OBJECT(w->window), "quorlix-host"));
      webkit_web_view_call_async_javascript_function(view, kLoadEveryImage.data(), static_cast<gssize>(kLoadEveryImage.size()), nullptr,
                                                     nullptr, nullptr, nullptr, on_export_images_loaded,
                                                     new ImagesWait{self->impl_.get(), w->label, uri ? uri : ""});
    }
  }

  // The page's images are in: the load is finished, unless the view went meanwhile.
  static void on_export_images_loaded(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<ImagesWait> wait(static_cast<ImagesWait*>(data));
    if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr))
      g_object_unref(value);
    auto* w = wait->impl->find(wait->label);
    if (w && w->view == WEBKIT_WEB_VIEW(view) && !w->export_load_failed && w->on_export_load)
      w->on_export_load(wait->url, PageLoad::finished, {});
  }

  // WebKit follows a failed load with "finished", and would show its own error page in the
  // view, which the export would then print as if it were the document.
  static gboolean on_export_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error, gpointer data) {
    auto* w = static_cast<Window*>(data);
    // A load the export stopped once its document was in is no failure: its "finished" follows.
    if (w->export_load_stopped && g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return TRUE;
    w->export_load_failed = true;
    if (w->on_export_load) w->on_export_load(failing_uri ? failing_uri : "", PageLoad::failed, error ? error->message : "unknown error");
    return TRUE;
  }

  // A reload or a new page in the window starts with no listeners: the old page's callbacks are
  // gone with it, and keeping them would hand every event to the new page once per reload.
  static void on_page_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* w = static_cast<Window*>(data);
    auto* self = static_cast<GtkHost*>(g_object_get_data(G_OBJECT(w->window), "quorlix-host"));
    self->forget_window(w->label);
  }

  static void on_drag_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint, gpointer user) {
    auto* w = static_cast<Window*>(user);
    auto* self = static_cast<GtkHost*>(g_object_get_data(G_OBJECT(w->window), "quorlix-host"));
    gchar** uris = gtk_selection_data_get_uris(data);
    if (!uris) return;
    Json paths = Json::array();
    for (gchar** u = uris; *u; ++u) {
      if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
        paths.push_back(path);
        g_free(path);
      }
    }
    g_strfreev(uris);
    if (!paths.empty()) self->emit_to(w->label, kDragDrop, Json{{"type", "drop"}, {"paths", paths}});
  }

  static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (auto* w = impl->find("main")) return w->view;
    return nullptr;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Quorlix");
    webkit_application_info_set_version(info, 0, 1, 8);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), data);
  }
};

GtkHost::GtkHost(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->host = this;
  impl_->options = options;
  impl_->executable = own_executable_path();
}

GtkHost::~GtkHost() { release_states(); }

Result<void> GtkHost::build() {
  set_main_thread(std::this_thread::get_id());
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("cannot open a display (is DISPLAY set?)"));
  const char* data_home = g_get_user_data_dir();
  const char* cache_home = g_get_user_cache_dir();
  std::string data_dir = std::string(data_home) + "/quorlix/webview";
  std::string cache_dir = std::string(cache_home) + "/quorlix/webview";
  GRef<WebKitWebsiteDataManager> data(
      webkit_website_data_manager_new("base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
  impl_->context.reset(webkit_web_context_new_with_website_data_manager(data.get()));
  auto* ctx = impl_->context.get();
  webkit_web_context_register_uri_scheme(ctx, kPageScheme, Impl::serve_page, impl_.get(), nullptr);
  webkit_web_context_register_uri_scheme(ctx, kAssetScheme, Impl::serve_asset, nullptr, nullptr);
  auto* security = webkit_web_context_get_security_manager(ctx);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme);
  export_views_ = std::make_unique<GtkExportViews>(*this);
#ifdef QUORLIX_TEST_AUTOMATION
  if (impl_->options.automation) {
    webkit_web_context_set_automation_allowed(ctx, TRUE);
    g_signal_connect(ctx, "automation-started", G_CALLBACK(Impl::on_automation_started), impl_.get());
  }
#endif
  return {};
}

Result<void> GtkHost::create_window(const WindowSpec& spec) {
  if (impl_->windows.contains(spec.label)) return std::unexpected("a webview with label `" + spec.label + "` already exists");
  auto w = std::make_unique<Impl::Window>();
  w->label = spec.label;
  w->content.reset(webkit_user_content_manager_new());
  bool editor = !is_export_label(spec.label);
  if (editor) {
    // Editor windows only, top frame only: export views get no bridge at all.
    auto script = bridge_script(spec.label, invoke_key());
    auto* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(w->content.get(), user_script);
    webkit_user_script_unref(user_script);
    webkit_user_content_manager_register_script_message_handler_with_reply(w->content.get(), "quorlix", nullptr);
    g_signal_connect(w->content.get(), "script-message-with-reply-received::quorlix", G_CALLBACK(Impl::on_script_message), w.get());
  }
  bool automated = false;
#ifdef QUORLIX_TEST_AUTOMATION
  automated = impl_->options.automation && spec.label == "main";
#endif
  w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl_->context.get(), "user-content-manager",
                                         w->content.get(), "is-controlled-by-automation", automated, nullptr));
  auto* settings = webkit_web_view_get_settings(w->view);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  if (!impl_->gpu_rendering) webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_set_data(G_OBJECT(w->window), "quorlix-host", this);
  gtk_window_set_title(GTK_WINDOW(w->window), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(w->window), spec.width, spec.height);
  gtk_window_set_decorated(GTK_WINDOW(w->window), spec.decorated);
  gtk_window_set_resizable(GTK_WINDOW(w->window), spec.resizable);
  gtk_window_set_accept_focus(GTK_WINDOW(w->window), spec.focused);
  GdkGeometry geometry{};
  geometry.min_width = spec.min_width;
  geometry.min_height = spec.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(w->window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));

  g_signal_connect(w->window, "delete-event", G_CALLBACK(Impl::on_delete), w.get());
  g_signal_connect(w->window, "destroy", G_CALLBACK(Impl::on_destroy), w.get());
  g_signal_connect(w->window, "focus-in-event", G_CALLBACK(Impl::on_focus_in), w.get());
  g_signal_connect(w->window, "window-state-event", G_CALLBACK(Impl::on_window_state), w.get());
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(Impl::on_decide_policy), nullptr);
  g_signal_connect(w->view, "drag-data-received", G_CALLBACK(Impl::on_drag_data), w.get());
  g_signal_connect(w->view, "load-changed", G_CALLBACK(Impl::on_page_load_changed), w.get());

  std::string url = std::string(kPageOrigin) + (spec.url.starts_with('/') ? spec.url.substr(1) : spec.url);
  webkit_web_view_load_uri(w->view, url.c_str());
  auto* raw = w.get();
  impl_->windows.emplace(spec.label, std::move(w));
  if (spec.visible)
    gtk_widget_show_all(raw->window);
  else
    gtk_widget_realize(raw->window);
  return {};
}

Result<void> GtkHost::create_export_window(ExportViewSpec spec) {
  if (impl_->windows.contains(spec.label)) return std::unexpected("a webview with label `" + spec.label + "` already exists");
  if (!is_export_label(spec.label)) return std::unexpected("an export view's label must begin with " + std::string(kExportLabelPrefix));
  auto w = std::make_unique<Impl::Window>();
  w->label = spec.label;
  w->export_page_path = normalized_url_path(spec.url);
  w->on_export_load = std::move(spec.on_load);
  // No bridge and no script of the page: only the export's own measuring scripts run here.
  w->content.reset(webkit_user_content_manager_new());
  w->view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl_->context.get(), "user-content-manager", w->content.get(), nullptr));
  auto* settings = webkit_web_view_get_settings(w->view);
  webkit_settings_set_enable_javascript_markup(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  if (!impl_->gpu_rendering) webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  // An offscreen window renders like a shown one but never reaches the screen; a window that
  // is merely never shown would not take a new size, and the image needs one.
  w->window = gtk_offscreen_window_new();
  g_object_set_data(G_OBJECT(w->window), "quorlix-host", this);
  gtk_window_set_title(GTK_WINDOW(w->window), spec.title.c_str());
  gtk_widget_set_can_focus(GTK_WIDGET(w->view), FALSE);
  gtk_widget_set_size_request(GTK_WIDGET(w->view), static_cast<int>(std::ceil(spec.width)), static_cast<int>(std::ceil(spec.height)));
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));

  g_signal_connect(w->window, "delete-event", G_CALLBACK(Impl::on_delete), w.get());
  g_signal_connect(w->window, "destroy", G_CALLBACK(Impl::on_destroy), w.get());
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(Impl::on_export_decide_policy), w.get());
  g_signal_connect(w->view, "load-changed", G_CALLBACK(Impl::on_export_load_changed), w.get());
  g_signal_connect(w->view, "load-failed", G_CALLBACK(Impl::on_export_load_failed), w.get());

  auto* raw = w.get();
  impl_->windows.emplace(spec.label, std::move(w));
  gtk_widget_show_all(raw->window);
  webkit_web_view_load_uri(raw->view, spec.url.c_str());
  return {};
}

void GtkHost::stop_export_load(std::string_view label) {
  auto* w = impl_->find(label);
  if (!w || !w->on_export_load) return;
  w->export_load_stopped = true;
  webkit_web_view_stop_loading(w->view);
}

std::optional<GtkHost::NativeView> GtkHost::native_view(std::string_view label) const {
  auto* w = impl_->find(label);
  if (!w) return std::nullopt;
  return NativeView{w->window, w->view};
}

ExportViews* GtkHost::export_views() { return export_views_.get(); }

std::vector<std::string> GtkHost::webview_labels() const {
  std::vector<std::string> labels;
  for (const auto& [label, _] : impl_->windows) labels.push_back(label);
  return labels;
}

std::optional<std::string> GtkHost::focused_window() const { return impl_->focused; }

bool GtkHost::is_minimized(std::string_view label) const {
  auto* w = impl_->find(label);
  return w && w->minimized;
}

Result<void> GtkHost::focus(std::string_view label) {
  auto* w = impl_->find(label);
  if (!w) return std::unexpected(std::string("window not found"));
  gtk_window_present(GTK_WINDOW(w->window));
  return {};
}

Result<void> GtkHost::unminimize(std::string_view label) {
  auto* w = impl_->find(label);
  if (!w) return std::unexpected(std::string("window not found"));
  gtk_window_deiconify(GTK_WINDOW(w->window));
  return {};
}

Result<void> GtkHost::request_close(std::string_view label) {
  auto* w = impl_->find(label);
  if (!w) return std::unexpected(std::string("window not found"));
  gtk_window_close(GTK_WINDOW(w->window));  // goes through delete-event, so the page may hold it
  return {};
}

Result<void> GtkHost::destroy(std::string_view label) {
  auto* w = impl_->find(label);
  if (!w) return std::unexpected(std::string("window not found"));
  gtk_widget_destroy(w->window);
  return {};
}

int GtkHost::run(const std::vector<WindowSpec>& configured_windows) {
  for (const auto& spec : configured_windows) {
    if (auto r = create_window(spec); !r)
      std::fprintf(stderr, "quorlix: cannot open window %s: %s\n", spec.label.c_str(), r.error().c_str());
  }
  run_setup_hook();
  deliver_run_event({RunEventKind::Ready});
  if (!impl_->exit_code) {
    impl_->loop_running = true;
    gtk_main();
    impl_->loop_running = false;
  }
  if (impl_->relaunch && !impl_->executable.empty()) {
    // The new process starts from the executable on disk, which an update may have replaced.
    char* argv[] = {impl_->executable.data(), nullptr};
    // The new process inherits the limit it would have had, and raises it again itself.
    (void)give_starting_descriptor_limit(0);
    pid_t pid;
    if (posix_spawn(&pid, impl_->executable.c_str(), nullptr, nullptr, argv, environ) != 0)
      std::fprintf(stderr, "quorlix: relaunch failed\n");
    return 0;
  }
  return impl_->exit_code.value_or(0);
}

void GtkHost::exit(int code) {
  if (!impl_->exit_code) impl_->exit_code = code;
  if (impl_->loop_running) gtk_main_quit();
}

void GtkHost::relaunch() {
  impl_->relaunch = true;
  exit(0);
}

void GtkHost::post_impl(std::function<void()> fn) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)), [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

void GtkHost::call_page_callback_impl(std::string_view label, std::uint32_t callback, const Json& payload) {
  auto* w = impl_->find(label);
  if (!w) return;
  // One function for every delivery, the callback and payload as its arguments: the web process
  // keeps what it compiled of each distinct script it runs, and a script written out per event
  // grew it by about 25 MB before that cache stopped, over a followed log's first hour (three
  // events a second).
  const std::string text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "callback", "u", callback);
  g_variant_dict_insert(&args, "payload", "s", text.c_str());
  const std::unique_ptr<GVariant, decltype(&g_variant_unref)> arguments(g_variant_ref_sink(g_variant_dict_end(&args)), g_variant_unref);
  const auto body = deliver_function_body();
  webkit_web_view_call_async_javascript_function(w->view, body.data(), static_cast<gssize>(body.size()), arguments.get(), nullptr, nullptr,
                                                 nullptr, nullptr, nullptr);
}

void GtkHost::on_emit(const std::optional<std::string>& target, std::string_view event, const Json& payload) {
  if (impl_->options.observe_emit) impl_->options.observe_emit(target, event, payload);
}

void GtkHost::on_channel(std::string_view label, std::uint32_t channel, const Json& message) {
  if (impl_->options.observe_channel) impl_->options.observe_channel(label, channel, message);
}

void GtkHost::dialog_impl(std::string_view kind, const Json& options, std::string_view window, Reply reply) {
  auto* w = impl_->find(window);
  GtkWindow* parent = w ? GTK_WINDOW(w->window) : nullptr;
  if (kind == "message") {
    std::string text = options.is_object() && options.contains("message") && options["message"].is_string()
                           ? options["message"].get<std::string>()
                           : std::string();
    auto* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return reply.resolve(Json(nullptr));
  }
  bool save = kind == "save";
  auto* chooser = gtk_file_chooser_native_new(save ? "Save" : "Open", parent,
                                              save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  auto* fc = GTK_FILE_CHOOSER(chooser);
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
    if (options.is_object() && options.contains("defaultPath") && options["defaultPath"].is_string()) {
      std::string path = options["defaultPath"].get<std::string>();
      auto slash = path.rfind('/');
      if (slash != std::string::npos) {
        gtk_file_chooser_set_current_folder(fc, slash == 0 ? "/" : path.substr(0, slash).c_str());
        gtk_file_chooser_set_current_name(fc, path.substr(slash + 1).c_str());
      } else {
        gtk_file_chooser_set_current_name(fc, path.c_str());
      }
    }
  }
  if (options.is_object() && options.contains("filters") && options["filters"].is_array()) {
    for (const auto& f : options["filters"]) {
      if (!f.is_object()) continue;
      auto* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.value("name", std::string("Files")).c_str());
      if (f.contains("extensions") && f["extensions"].is_array())
        for (const auto& e : f["extensions"])
          if (e.is_string()) gtk_file_filter_add_pattern(filter, ("*." + e.get<std::string>()).c_str());
      gtk_file_chooser_add_filter(fc, filter);
    }
  }
  auto* held = new Reply(std::move(reply));
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                     std::unique_ptr<Reply> r(static_cast<Reply*>(data));
                     Json answer = nullptr;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                         answer = name;
                         g_free(name);
                       }
                     }
                     r->resolve(answer);
                     g_object_unref(d);
                   }),
                   held);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace quorlix::host
