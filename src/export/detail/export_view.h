// The export view as the pipeline drives it from its worker thread: a private temporary folder,
// the page written into it and loaded in a hidden view, steps posted to the main thread and
// waited for with a deadline, scripts evaluated for a number, and the view closed again.
//
// Threads: everything here runs on the export's worker and blocks it while it waits; the work
// itself runs on the host's main thread. Nothing is shared with the main thread but the reply
// channels.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.h"
#include "export/detail/reply_channel.h"
#include "export/export.h"
#include "host/host.h"

namespace quorlix::exporting::detail {

struct Unit {};

// How long each kind of wait lasts before the export fails with "timed out after {} s {}".
struct Deadlines {
  std::chrono::seconds load{20};     // the page load after opening
  std::chrono::seconds step{60};     // every other step: scripts, resizing, printing, capturing
  std::chrono::seconds render{60};   // the Markdown body, in its own process
  std::chrono::seconds stopped{10};  // the page load once the pictures it still waited for were stopped
};

// One folder per export, created owner-only with a fresh name ("quorlix-export-{pid}-XXXXXX")
// in the system temporary folder, so nothing of the export can be reached through a link
// another user placed. Removed with everything in it when dropped; the process id in the name
// lets a later run find what a process killed mid-export left behind.
class TempFolder {
 public:
  // Fails with the system's text.
  static Result<TempFolder> create();
  TempFolder(TempFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  TempFolder& operator=(TempFolder&&) = delete;
  TempFolder(const TempFolder&) = delete;
  ~TempFolder();
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  explicit TempFolder(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

// The process id in the name of an export's folder; nothing for any other name.
[[nodiscard]] std::optional<pid_t> export_folder_owner(std::string_view name);
// When process `pid` started, in seconds since 1970; nothing when that cannot be read.
[[nodiscard]] std::optional<double> process_start_time(pid_t pid);
// Whether the folder that process `owner` made, last changed at `modified` (seconds since
// 1970), was left behind: its maker is gone, or its id now belongs to a process started after
// the folder was made. Never for this process.
[[nodiscard]] bool export_folder_is_stale(pid_t owner, double modified);
// remove_stale_export_folders in `temp_folder`.
void remove_stale_export_folders_in(const std::string& temp_folder);

// TMPDIR when it is set and not empty, else /tmp.
[[nodiscard]] std::string system_temp_folder();
// "{nanoseconds since 1970}-{process-wide counter}": two calls never give the same text.
[[nodiscard]] std::string export_unique_suffix();
// "quorlix-export-{pid}-{suffix}.{extension}", fresh for each call.
[[nodiscard]] std::string export_file_name(std::string_view extension);
// The file URL of an absolute path, its components percent-encoded; "couldn't build a file URL
// for {path}" when the path is empty or relative.
[[nodiscard]] Result<std::string> file_url(std::string_view path);
// The URL of the folder holding `document_path` (taken from the current folder when relative),
// ending in "/": what a rendered page's relative sources resolve against. Empty for none.
[[nodiscard]] std::string document_folder_url(const std::optional<std::string>& document_path);
// Creates `path` (which must not exist) owner-only, without following a link, and writes
// `bytes` into it. The system's text on failure.
[[nodiscard]] Result<void> write_new_file(const std::string& path, std::string_view bytes);
void remove_file_quietly(const std::string& path);

struct ExportView {
  std::string label;      // "quorlix-export-" and a unique suffix
  std::string page_path;  // the temporary page, inside the export's folder
};

// Writes the page into `folder`, opens a view of width x height CSS px on it and waits for the
// page to load. On failure nothing of the view is left.
[[nodiscard]] Result<ExportView> open_export_view(host::Host& host, const TempFolder& folder, std::string_view page, double width,
                                                  double height, const Deadlines& deadlines);
// " (still waiting for the picture {address})" (or "the pictures {a}, {b}, {c} and {n} more"):
// what the page of a load that did not end still waits for; empty when nothing, or when the view
// does not tell within 2 s.
[[nodiscard]] std::string pictures_still_loading(host::Host& host, const ExportView& view);
// Points every picture the view's page still waits for at an address that fails at once and
// stops the view's loading, so that its load ends with them missing; whether the page's document
// itself was in (nothing is changed when it was not, or when the view does not tell within 2 s).
[[nodiscard]] bool stop_waiting_pictures(host::Host& host, const ExportView& view);
// Destroys the view's window without a close request and deletes its page. Never fails; waits
// (briefly) until the window is gone, so that nothing of the view outlives the export's answer.
void close_export_view(host::Host& host, ExportView view);

// Runs `step` once on the main thread with the host's export views, unless the view is gone by
// then: the step is then dropped unrun, and every sender it holds with it.
void post_export_step(host::Host& host, const ExportView& view, std::function<void(host::ExportViews&)> step);

// Waits for a step's answer: "timed out after {} s {}" when the deadline passes, "the export
// view closed while {}" when every sender went without answering.
template <class T>
Result<T> wait_export_step(typename ReplyChannel<T>::Receiver& receiver, std::chrono::seconds deadline, std::string_view step) {
  switch (receiver.wait_for(deadline)) {
    case WaitEnd::message: return receiver.take();
    case WaitEnd::timed_out: return std::unexpected("timed out after " + std::to_string(deadline.count()) + " s " + std::string(step));
    case WaitEnd::closed: break;
  }
  return std::unexpected("the export view closed while " + std::string(step));
}

// The script's number: "measuring the page failed: {}" when it threw, "measuring the page
// returned no number" for any other result. Every evaluation is the step "measuring the page".
[[nodiscard]] Result<double> evaluate_in_export_view(host::Host& host, const ExportView& view, std::string script,
                                                     const Deadlines& deadlines);

// run_export with other deadlines (tests).
[[nodiscard]] Result<void> run_export_within(host::Host& host, const ExportRequest& request, ExportTimings* timings,
                                             const Deadlines& deadlines);

}  // namespace quorlix::exporting::detail
