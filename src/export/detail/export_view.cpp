#include "export/detail/export_view.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "core/descriptor.h"
#include "core/owned_names.h"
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
constexpr std::string_view kExportFolderPrefix = "quorlix-export-";
// The pictures a page's load still waits for, named for its failure: the first three addresses.
constexpr std::string_view kPicturesStillLoading =
    "(() => { const waiting = Array.from(document.images).filter((i) => !i.complete).map((i) => i.currentSrc || i.src);"
    " if (!waiting.length) return '';"
    " return (waiting.length === 1 ? 'the picture ' : 'the pictures ') + waiting.slice(0, 3).join(', ')"
    " + (waiting.length > 3 ? ` and ${waiting.length - 3} more` : ''); })()";
// How long a failed load's view is asked which pictures it waited for.
constexpr std::chrono::seconds kPicturesAskWait{2};
// Once its deadline passed, a page whose document is in stops waiting for its pictures: each one
// not yet in is pointed at an address that fails at once (its other candidates dropped), so that
// it prints as a missing picture does. "stopped" when the document was in, empty when it was not
// (still loading, or not begun: a view whose web process is slow to start still shows its first
// empty page, and stopping then would cancel the export's own load).
constexpr std::string_view kStopPictures =
    "(() => { if (document.readyState === 'loading' || location.protocol !== 'file:') return '';"
    " for (const image of Array.from(document.images)) { if (image.complete) continue;"
    " const picture = image.parentElement;"
    " if (picture && picture.localName === 'picture') for (const source of Array.from(picture.querySelectorAll('source'))) source.remove();"
    " image.removeAttribute('srcset'); image.src = 'data:,'; }"
    " return 'stopped'; })()";
constexpr double kStartTimeMargin = 2;  // seconds

bool url_byte_is_encoded(unsigned char c) {
  return c <= 0x1F || c == ' ' || c == '"' || c == '#' || c == '%' || c == '/' || c == '<' || c == '>' || c == '?' || c == '\\' ||
         c == '`' || c == '{' || c == '}' || c >= 0x7F;
}

}  // namespace

Result<TempFolder> TempFolder::create() {
  std::string name = system_temp_folder();
  if (!name.ends_with('/')) name += '/';
  name += owned_folder_template(kExportFolderPrefix, ::getpid());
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

std::optional<pid_t> export_folder_owner(std::string_view name) { return owned_folder_process(name, kExportFolderPrefix); }

std::optional<double> process_start_time(pid_t pid) {
  // The 22nd field of /proc/{pid}/stat, in clock ticks since boot; the name (field 2) is in
  // parentheses and may hold anything, so the count starts after its closing one.
  std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
  auto name_end = stat.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(name_end + 1));
  std::string field;
  for (int n = 3; n < 22; ++n) fields >> field;
  unsigned long long ticks = 0;
  if (!(fields >> ticks)) return std::nullopt;
  std::ifstream system_stat("/proc/stat");
  for (std::string line; std::getline(system_stat, line);) {
    unsigned long long boot = 0;
    if (std::sscanf(line.c_str(), "btime %llu", &boot) == 1) {
      long per_second = ::sysconf(_SC_CLK_TCK);
      if (per_second <= 0) return std::nullopt;
      return static_cast<double>(boot) + static_cast<double>(ticks) / static_cast<double>(per_second);
    }
  }
  return std::nullopt;
}

bool export_folder_is_stale(pid_t owner, double modified) {
  if (owner == ::getpid()) return false;  // our own exports, under way
  if (::kill(owner, 0) != 0 && errno == ESRCH) return true;
  // The process id is taken: by the folder's maker, or by a process that got the id later.
  // The maker started before it made the folder, and the folder's time is when it was made or
  // last filled; a process started clearly after that is another. Anything unclear is kept
  // (boot time comes in whole seconds, hence the margin).
  auto started = process_start_time(owner);
  return started && *started > modified + kStartTimeMargin;
}

void remove_stale_export_folders_in(const std::string& temp_folder) {
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(temp_folder.c_str()), ::closedir);
  if (!listing) return;
  int folder = ::dirfd(listing.get());
  uid_t me = ::geteuid();
  std::string base = temp_folder.ends_with('/') ? temp_folder : temp_folder + "/";
  while (auto* entry = ::readdir(listing.get())) {
    auto owner = export_folder_owner(entry->d_name);
    if (!owner) continue;
    // Ours alone: a folder (not a link to one) that this user made.
    struct stat info {};
    if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(info.st_mode) || info.st_uid != me) continue;
    double modified = static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
    if (!export_folder_is_stale(*owner, modified)) continue;
    std::error_code ignored;
    // In a folder only its owner can change (0700, made by mkdtemp), and remove_all takes links
    // inside it away without following them.
    std::filesystem::remove_all(base + entry->d_name, ignored);
  }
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
  if (!ready) {
    // A load that never ended waited for something: a picture, most often, which is named. When
    // the document itself is in, the pictures it waits for print as missing and the rest prints.
    std::string text = ready.error() + pictures_still_loading(host, view);
    if (stop_waiting_pictures(host, view)) ready = wait_export_step<Result<void>>(load_receiver, deadlines.stopped, kLoadingStep);
    if (!ready) {
      close_export_view(host, std::move(view));
      return std::unexpected(std::move(text));
    }
  }
  if (!*ready) {
    std::string text = ready->error();
    close_export_view(host, std::move(view));
    return std::unexpected(std::move(text));
  }
  return view;
}

namespace {

// What `script` gives as text in a view whose load has not ended; nothing when it threw, gave
// no text, or the view did not tell within kPicturesAskWait.
std::optional<std::string> ask_loading_view(host::Host& host, const ExportView& view, std::string_view script) {
  using Outcome = Result<std::optional<std::string>>;
  auto channel = ReplyChannel<Outcome>::make();
  auto receiver = std::move(channel.second);
  post_export_step(host, view,
                   [label = view.label, script = std::string(script), sender = std::move(channel.first)](host::ExportViews& views) {
                     views.evaluate_text(label, script, [sender](Outcome outcome) { sender.send(std::move(outcome)); });
                   });
  auto outcome = wait_export_step<Outcome>(receiver, kPicturesAskWait, kLoadingStep);
  if (!outcome || !*outcome) return std::nullopt;
  return **outcome;
}

}  // namespace

bool stop_waiting_pictures(host::Host& host, const ExportView& view) {
  if (ask_loading_view(host, view, kStopPictures) != "stopped") return false;
  // What else the page still loads (a style's background, say) is given up too.
  post_export_step(host, view, [label = view.label](host::ExportViews& views) { views.stop_loading(label); });
  return true;
}

std::string pictures_still_loading(host::Host& host, const ExportView& view) {
  auto waiting = ask_loading_view(host, view, kPicturesStillLoading);
  if (!waiting || waiting->empty()) return {};
  return " (still waiting for " + *waiting + ")";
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

namespace quorlix::exporting {

void remove_stale_export_folders() { detail::remove_stale_export_folders_in(detail::system_temp_folder()); }

}  // namespace quorlix::exporting
