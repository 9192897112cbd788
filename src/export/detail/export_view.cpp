#include "export/detail/export_view.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/descriptor.h"
#include "core/utf8.h"
#include "host/url.h"

namespace quorlix::exporting::detail {

namespace {

constexpr std::string_view kViewTitle = "Quorlix export";
constexpr std::string_view kLoadingStep = "loading the page";
constexpr std::string_view kMeasuringStep = "measuring the page";
constexpr std::string_view kLoadFailed = "the export view couldn't load the page: ";
// Closing waits this long at most for the window to go; the export answers either way.
constexpr std::chrono::seconds kCloseWait{5};

bool url_byte_is_encoded(unsigned char c) {
  return c <= 0x1F || c == ' ' || c == '"' || c == '#' || c == '%' || c == '/' || c == '<' || c == '>' || c == '?' || c == '\\' ||
         c == '`' || c == '{' || c == '}' || c >= 0x7F;
}

}  // namespace

Result<TempFolder> TempFolder::create() {
  std::string name = system_temp_folder();
  if (!name.ends_with('/')) name += '/';
  name += "quorlix-export-XXXXXX";
  // mkdtemp makes the folder exclusively and owner-only (0700).
  if (!::mkdtemp(name.data())) return std::unexpected(os_error_text(errno));
  // The web view resolves "." and ".." in the page's URL without looking at the disk, so the
  // folder is named by its real path, in which a ".." after a link cannot lead elsewhere.
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(name.c_str(), nullptr), std::free);
  if (!real) {
    int error = errno;
    ::rmdir(name.c_str());
    return std::unexpected(os_error_text(error));
  }
  return TempFolder(real.get());
}

TempFolder::~TempFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  // Our own fresh folder: nobody else can have put anything in it, and remove_all removes a
  // link inside it without following it.
  std::filesystem::remove_all(path_, ignored);
}

std::string system_temp_folder() {
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir && *tmpdir ? std::string(tmpdir) : std::string("/tmp");
}

std::string export_unique_suffix() {
  static std::atomic<std::uint64_t> counter{0};
  auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  auto nanos = since_epoch < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(since_epoch);
  return std::to_string(nanos) + "-" + std::to_string(counter.fetch_add(1));
}

std::string export_file_name(std::string_view extension) {
  return "quorlix-export-" + std::to_string(::getpid()) + "-" + export_unique_suffix() + "." + std::string(extension);
}

Result<std::string> file_url(std::string_view path) {
  if (path.empty() || path[0] != '/') return std::unexpected("couldn't build a file URL for " + utf8_lossy(path));
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  bool any = false;
  while (!path.empty()) {
    auto cut = path.find('/');
    auto component = path.substr(0, cut);
    path = cut == std::string_view::npos ? std::string_view() : path.substr(cut + 1);
    if (component.empty() || component == ".") continue;
    url += '/';
    any = true;
    for (char ch : component) {
      auto c = static_cast<unsigned char>(ch);
      if (url_byte_is_encoded(c)) {
        url += '%';
        url += kHex[c >> 4];
        url += kHex[c & 0xF];
      } else {
        url += ch;
      }
    }
  }
  if (!any) url += '/';
  return url;
}

std::string document_folder_url(const std::optional<std::string>& document_path) {
  if (!document_path || document_path->empty()) return {};
  std::error_code ignored;
  auto folder = std::filesystem::absolute(*document_path, ignored).parent_path().string();
  auto url = file_url(folder);
  if (!url) return {};
  if (!url->ends_with('/')) *url += '/';
  return *url;
}

Result<void> write_new_file(const std::string& path, std::string_view bytes) {
  if (int error = write_whole_file(path, bytes.data(), bytes.size(), O_CREAT | O_EXCL | O_NOFOLLOW, 0600))
    return std::unexpected(os_error_text(error));
  return {};
}

void remove_file_quietly(const std::string& path) { (void)::unlink(path.c_str()); }

Result<ExportView> open_export_view(host::Host& host, const TempFolder& folder, std::string_view page, double width, double height,
                                    const Deadlines& deadlines) {
  ExportView view;
  view.page_path = folder.path() + "/" + export_file_name("html");
  if (auto written = write_new_file(view.page_path, page); !written)
    return std::unexpected("couldn't write the temporary page: " + written.error());
  auto url = file_url(view.page_path);
  if (!url) {
    remove_file_quietly(view.page_path);
    return std::unexpected(url.error());
  }
  // The label takes a suffix of its own, so the file name and the label differ.
  view.label = std::string(host::kExportLabelPrefix) + export_unique_suffix();

  // The page-load handler holds the only sender of the load channel: when the view goes
  // before its page loaded, the handler goes with it and the wait ends at once.
  auto loaded = ReplyChannel<Result<void>>::make();
  auto load_receiver = std::move(loaded.second);
  host::ExportViewSpec spec;
  spec.label = view.label;
  spec.url = *url;
  spec.title = std::string(kViewTitle);
  spec.width = width;
  spec.height = height;
  spec.on_load = [sender = std::move(loaded.first), page_path = host::normalized_url_path(*url)](std::string_view at, host::PageLoad load,
                                                                                                 std::string_view failure) {
    // WebKit writes some characters of a path in its own way and resolves "." and ".."
    // segments, so the normalised paths are compared.
    if (host::normalized_url_path(at) != page_path) return;
    if (load == host::PageLoad::finished) sender.send(Result<void>());
    if (load == host::PageLoad::failed) sender.send(std::unexpected(std::string(kLoadFailed) + std::string(failure)));
  };

  auto made = ReplyChannel<Result<void>>::make();
  auto made_receiver = std::move(made.second);
  host.post([&host, spec = std::move(spec), sender = std::move(made.first)]() mutable {
    auto* views = host.export_views();
    sender.send(views ? views->open(std::move(spec)) : Result<void>(std::unexpected(std::string("this host has no export views"))));
  });
  auto created = wait_export_step<Result<void>>(made_receiver, deadlines.load, kLoadingStep);
  if (!created || !*created) {
    // A creation that comes after its wait ended is undone by the destroy queued behind it.
    close_export_view(host, std::move(view));
    if (!created) return std::unexpected(created.error());
    return std::unexpected("couldn't create the export view: " + created->error());
  }
  auto ready = wait_export_step<Result<void>>(load_receiver, deadlines.load, kLoadingStep);
  if (!ready || !*ready) {
    close_export_view(host, std::move(view));
    return std::unexpected(ready ? ready->error() : ready.error());
  }
  return view;
}

void close_export_view(host::Host& host, ExportView view) {
  auto gone = ReplyChannel<Unit>::make();
  auto receiver = std::move(gone.second);
  host.post([&host, label = view.label, sender = std::move(gone.first)] {
    (void)host.destroy(label);  // a view that is already gone is fine
    sender.send(Unit{});
  });
  (void)receiver.wait_for(kCloseWait);
  remove_file_quietly(view.page_path);
}

void post_export_step(host::Host& host, const ExportView& view, std::function<void(host::ExportViews&)> step) {
  host.post([&host, label = view.label, step = std::move(step)] {
    auto* views = host.export_views();
    if (!views || !host.has_window(label)) return;
    step(*views);
  });
}

Result<double> evaluate_in_export_view(host::Host& host, const ExportView& view, std::string script, const Deadlines& deadlines) {
  using Outcome = Result<std::optional<double>>;
  auto channel = ReplyChannel<Outcome>::make();
  auto receiver = std::move(channel.second);
  post_export_step(host, view,
                   [label = view.label, script = std::move(script), sender = std::move(channel.first)](host::ExportViews& views) {
                     views.evaluate(label, script, [sender](Outcome outcome) { sender.send(std::move(outcome)); });
                   });
  auto outcome = wait_export_step<Outcome>(receiver, deadlines.step, kMeasuringStep);
  if (!outcome) return std::unexpected(outcome.error());
  if (!*outcome) return std::unexpected("measuring the page failed: " + outcome->error());
  if (!**outcome) return std::unexpected(std::string("measuring the page returned no number"));
  return ***outcome;
}

}  // namespace quorlix::exporting::detail
