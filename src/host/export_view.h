// Hidden web views for exports: a back end with a display renders an export page in one,
// measures it, resizes it, snapshots it or prints it to a PDF file. The export pipeline drives
// them through this interface only, so it never sees a toolkit.
//
// Threads: every method runs on the main thread. Each step answers through its callback at
// most once, on the main thread. A step whose view goes away before it could answer drops its
// callback unanswered, and so does a back end that cannot run it; callers that wait on an
// answer must treat the callback's destruction as the end of the step.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quorlix::host {

// What became of one navigation of an export view.
enum class PageLoad {
  started,
  finished,  // the page and every image it names, lazy ones too, are loaded
  failed,    // the page couldn't be loaded; a failed navigation is not reported finished too
};

struct ExportViewSpec {
  std::string label;  // begins with kExportLabelPrefix
  std::string url;    // the page to load: a file URL
  std::string title;
  double width = 0, height = 0;  // CSS pixels
  // Called for every navigation of the view with its URL and what became of it; `failure` is
  // the engine's reason when it failed, empty otherwise. Lives as long as the view.
  std::function<void(std::string_view url, PageLoad load, std::string_view failure)> on_load;
};

// A PDF page: its paper in points (portrait) and the one margin on all four sides. A `scale`
// under 1 prints on a sheet (and margins) enlarged by its inverse, each sheet then scaled back
// onto the paper, so that a page laid out wider than the paper keeps every line.
struct PdfPage {
  double width_pt = 0, height_pt = 0;
  double margin_pt = 0;
  double scale = 1;
};

class ExportViews {
 public:
  virtual ~ExportViews() = default;

  // Creates the hidden window and its web view and starts loading spec.url. The view runs no
  // script of the page, refuses navigation to any other page and has no bridge; it is listed
  // among the host's web views under its label, and Host::destroy closes it. Fails with the
  // host's text.
  virtual Result<void> open(ExportViewSpec spec) = 0;

  // Evaluates `script` in the view, in a script world of the export's own: its number, nothing
  // when the result is not a number, or the script engine's error text.
  virtual void evaluate(std::string_view label, const std::string& script, std::function<void(Result<std::optional<double>>)> answer) = 0;

  // Evaluates `script` as evaluate does and answers its text, nothing when the result is not a
  // string. A back end without it drops the answer.
  virtual void evaluate_text(std::string_view label, const std::string& script,
                             std::function<void(Result<std::optional<std::string>>)> answer) {
    (void)label;
    (void)script;
    (void)answer;
  }

  // Stops whatever the view still loads for its page; the page's load then finishes with what
  // arrived, what did not counting as failed. A back end without it does nothing.
  virtual void stop_loading(std::string_view label) { (void)label; }

  // Gives the view a viewport of width x height CSS pixels, drawn at `scale` device pixels per
  // CSS pixel. Answers once the request is made; the page takes the size a little later.
  virtual void resize(std::string_view label, std::uint32_t width, std::uint32_t height, double scale, std::function<void()> answer) = 0;

  // The top-left width x height CSS pixels of the document at `scale`, as PNG bytes of
  // round(width * scale) x round(height * scale) pixels, or the text of what failed.
  virtual void snapshot(std::string_view label, double scale, std::uint32_t width, std::uint32_t height,
                        std::function<void(Result<Bytes>)> answer) = 0;

  // Prints the view without any dialog into a PDF file at `path` (which the caller's private
  // folder holds). Answers once the print system is done: success, or the text of its failure.
  virtual void print_pdf(std::string_view label, const std::string& path, PdfPage page, std::function<void(Result<void>)> answer) = 0;
};

}  // namespace quorlix::host
