#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <thread>

#include "core/descriptor.h"
#include "core/utf8.h"
#include "export/detail/export_view.h"
#include "export/export.h"
#include "fileio/temp_file.h"

namespace quorlix::exporting {

namespace {

using detail::Deadlines;
using detail::ExportView;
using detail::ReplyChannel;
using detail::Unit;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kMeasureHeightScript =
    "Math.ceil(Math.max(document.documentElement.scrollHeight, document.body ? document.body.scrollHeight : 0))";
constexpr std::string_view kInnerHeightScript = "window.innerHeight";
constexpr std::string_view kContentHeightScript = "Math.ceil(document.documentElement.getBoundingClientRect().height)";
// The view's height while the page is first measured.
constexpr double kPngMeasureHeight = 600;
// The page takes a new size a few frames after the view got it: read its height this often,
// this far apart, before giving up.
constexpr int kSizeReads = 40;
constexpr std::chrono::milliseconds kSizeReadPause{50};
// A page that grew at the image's size is resized this many times more at most.
constexpr int kPngRemeasures = 3;
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";
constexpr std::size_t kPngSignatureSize = 8;

// Adds the time since the last lap to one phase of the timings, when they are kept.
class Laps {
 public:
  explicit Laps(ExportTimings* timings) : timings_(timings) {}
  void lap(std::chrono::nanoseconds ExportTimings::*phase) {
    auto now = Clock::now();
    if (timings_) timings_->*phase += now - last_;
    last_ = now;
  }

 private:
  ExportTimings* timings_;
  Clock::time_point last_ = Clock::now();
};

// The shortest text that reads back as the same double, without a fraction for whole numbers.
std::string shortest_number(double value) {
  char text[64];
  auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

std::string pixels_text(double height) {
  // The integer part, held to 32 bits as the image's height is.
  double whole = std::floor(height);
  auto capped = whole >= 4294967295.0 ? std::uint64_t{4294967295} : static_cast<std::uint64_t>(std::max(whole, 0.0));
  return std::to_string(capped);
}

Result<void> export_pdf(host::Host& host, const ExportRequest& request, std::string_view body, const Deadlines& deadlines, Laps& laps) {
  auto paper = choose_paper_size(system_country_from_environment(), request.locale);
  auto geometry = paper_geometry(paper);
  auto page = build_export_page_around(request, body, PageTheme::light, detail::document_folder_url(request.document_path));
  laps.lap(&ExportTimings::build);

  auto folder = detail::TempFolder::create();
  if (!folder) return std::unexpected("couldn't write the temporary page: " + folder.error());
  // The path travels to the print system as text; checked before the view is opened, since a
  // web view cannot load a page from such a folder either.
  std::string pdf_path = folder->path() + "/" + detail::export_file_name("pdf");
  if (!is_valid_utf8(pdf_path)) return std::unexpected(std::string("the temporary PDF path isn't valid UTF-8"));
  QX_TRY(view, detail::open_export_view(host, *folder, page, geometry.view_width, geometry.view_height, deadlines));
  laps.lap(&ExportTimings::load);

  // Whatever happens from here, the temporary PDF goes first and the view after it.
  auto fail = [&](std::string text) -> Result<void> {
    detail::remove_file_quietly(pdf_path);
    detail::close_export_view(host, std::move(view));
    laps.lap(&ExportTimings::render);
    return std::unexpected(std::move(text));
  };

  // The page is readied for paper and measured as it will print; only what still does not fit
  // makes the sheet larger.
  auto layout_width = print_layout_width(geometry);
  auto wide =
      detail::evaluate_in_export_view(host, view, fit_script(FitFor::print, layout_width, print_layout_height(geometry)), deadlines);
  if (!wide) return fail(wide.error());
  auto scale = print_scale(layout_width, *wide);
  if (!scale) return fail(scale.error());

  auto channel = ReplyChannel<Result<void>>::make();
  auto receiver = std::move(channel.second);
  host::PdfPage pdf_page{geometry.width_pt, geometry.height_pt, kPdfMarginPt, *scale};
  detail::post_export_step(host, view,
                           [label = view.label, pdf_path, pdf_page, sender = std::move(channel.first)](host::ExportViews& views) {
                             views.print_pdf(label, pdf_path, pdf_page, [sender](Result<void> r) { sender.send(std::move(r)); });
                           });
  auto printed = detail::wait_export_step<Result<void>>(receiver, deadlines.step, "printing the PDF");
  if (!printed) return fail(printed.error());
  if (!*printed) return fail(printed->error());
  detail::close_export_view(host, std::move(view));
  laps.lap(&ExportTimings::render);

  // Our own file, just written by the print job: a plain read of all of it.
  auto failed = [&](int error) -> Result<void> {
    detail::remove_file_quietly(pdf_path);
    return std::unexpected("the PDF wasn't written: " + os_error_text(error));
  };
  auto opened = open_regular_file(pdf_path);
  if (!opened) return failed(opened.error().error != 0 ? opened.error().error : EINVAL);
  auto read =
      read_up_to(opened->descriptor.get(), std::numeric_limits<std::uint64_t>::max(), static_cast<std::uint64_t>(opened->status.st_size));
  if (!read) return failed(read.error());
  const std::string_view written_pdf(reinterpret_cast<const char*>(read->data()), read->size());
  // Copied or searched, the PDF gives back the document's characters, not the font's first
  // names for their glyphs.
  auto faithful = pdf_with_document_text(written_pdf, request.source);
  auto written = write_pdf_output(request.out_path, faithful ? std::string_view(*faithful) : written_pdf);
  detail::remove_file_quietly(pdf_path);
  laps.lap(&ExportTimings::write);
  return written;
}

Result<void> export_png(host::Host& host, const ExportRequest& request, std::string_view body, const Deadlines& deadlines, Laps& laps) {
  auto page = build_export_page_around(request, body, PageTheme::light, detail::document_folder_url(request.document_path));
  laps.lap(&ExportTimings::build);

  auto folder = detail::TempFolder::create();
  if (!folder) return std::unexpected("couldn't write the temporary page: " + folder.error());
  QX_TRY(view, detail::open_export_view(host, *folder, page, kPngWidth, kPngMeasureHeight, deadlines));
  laps.lap(&ExportTimings::load);
  auto fail = [&](std::string text) -> Result<void> {
    detail::close_export_view(host, std::move(view));
    laps.lap(&ExportTimings::render);
    return std::unexpected(std::move(text));
  };

  // Wide blocks are fitted to the image's width before its height is taken.
  if (auto fitted = detail::evaluate_in_export_view(host, view, fit_script(FitFor::image, kPngWidth, kMaxImageHeightPx), deadlines);
      !fitted)
    return fail(fitted.error());
  // The page is measured again at the image's size and zoom, where text may wrap otherwise
  // (code lines a pixel too long for the zoomed font wrap once more): a page grown past the
  // height taken is resized to it, so that the image holds its end.
  auto measured = detail::evaluate_in_export_view(host, view, std::string(kMeasureHeightScript), deadlines);
  if (!measured) return fail(measured.error());
  double height = png_height(*measured);
  double scale = 0;
  for (int round = 0;; ++round) {
    auto chosen = png_scale(height);
    if (!chosen) return fail(chosen.error());
    scale = *chosen;
    auto whole_height = static_cast<std::uint32_t>(height);
    auto channel = ReplyChannel<Unit>::make();
    auto receiver = std::move(channel.second);
    detail::post_export_step(host, view,
                             [label = view.label, whole_height, s = scale, sender = std::move(channel.first)](host::ExportViews& views) {
                               views.resize(label, kPngWidth, whole_height, s, [sender] { sender.send(Unit{}); });
                             });
    if (auto resized = detail::wait_export_step<Unit>(receiver, deadlines.step, "resizing the page"); !resized)
      return fail(resized.error());
    double inner = 0;
    for (int read = 1;; ++read) {
      auto r = detail::evaluate_in_export_view(host, view, std::string(kInnerHeightScript), deadlines);
      if (!r) return fail(r.error());
      inner = *r;
      if (std::fabs(inner - height) < 1) break;
      std::this_thread::sleep_for(kSizeReadPause);
      if (read == kSizeReads)
        return fail("the page didn't take the full-document size (" + shortest_number(inner) + " of " + shortest_number(height) + " px)");
    }
    if (auto refitted = detail::evaluate_in_export_view(host, view, refit_script(), deadlines); !refitted) return fail(refitted.error());
    if (round == kPngRemeasures) break;
    auto again = detail::evaluate_in_export_view(host, view, std::string(kMeasureHeightScript), deadlines);
    if (!again) return fail(again.error());
    double next = png_height(*again);
    if (next <= height) {
      // The full-size view is at least as tall as it was made; what it holds may have become
      // shorter (text wraps less without the narrow view's scroll bar): the image keeps no empty
      // height below it, and never less than the view it was measured in.
      auto content = detail::evaluate_in_export_view(host, view, std::string(kContentHeightScript), deadlines);
      if (!content) return fail(content.error());
      next = std::max(png_height(*content), kPngMeasureHeight);
      if (next >= height - 1) break;
    }
    height = next;
  }
  auto whole_height = static_cast<std::uint32_t>(height);

  Bytes png;
  {
    auto channel = ReplyChannel<Result<Bytes>>::make();
    auto receiver = std::move(channel.second);
    detail::post_export_step(host, view,
                             [label = view.label, whole_height, s = scale, sender = std::move(channel.first)](host::ExportViews& views) {
                               views.snapshot(label, s, kPngWidth, whole_height, [sender](Result<Bytes> r) { sender.send(std::move(r)); });
                             });
    auto captured = detail::wait_export_step<Result<Bytes>>(receiver, deadlines.step, "capturing the image");
    if (!captured) return fail(captured.error());
    if (!*captured) return fail(captured->error());
    png = std::move(**captured);
  }
  detail::close_export_view(host, std::move(view));
  laps.lap(&ExportTimings::render);
  auto written = write_png_output(request.out_path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
  laps.lap(&ExportTimings::write);
  return written;
}

}  // namespace

std::optional<ExportFormat> export_format(std::string_view name) {
  if (name == "html") return ExportFormat::html;
  if (name == "pdf") return ExportFormat::pdf;
  if (name == "png") return ExportFormat::png;
  return std::nullopt;
}

std::string unknown_format_text(std::string_view value) {
  std::string out = "unknown export format \"";
  for_each_code_point(value, [&](char32_t c) {
    switch (c) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      case U'\0': out += "\\0"; break;
      default:
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
          char escaped[16];
          std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned>(c));
          out += escaped;
        } else {
          append_utf8(out, c);
        }
    }
    return true;
  });
  out += '"';
  return out;
}

double png_height(double measured) {
  if (!std::isfinite(measured)) return 1;
  return std::max(std::ceil(measured), 1.0);
}

Result<double> png_scale(double height) {
  double room = kMaxImageHeightPx / height;
  if (room < 1)
    return std::unexpected("the document is too long for a single image (" + pixels_text(height) + " px tall; the limit is " +
                           pixels_text(kMaxImageHeightPx) + " px). Export it as PDF instead");
  return std::floor(std::min(room, 2.0) * 100) / 100;
}

Result<void> write_output(const std::string& path, std::string_view bytes) {
  auto failed = [&](std::string_view reason) -> Result<void> {
    return std::unexpected("couldn't write " + utf8_lossy(path) + ": " + std::string(reason));
  };
  if (auto regular = fileio::check_regular_target(path); !regular) return regular;
  // Replaced as a save replaces a file: the old one stays until the new one is whole on the
  // device, and what the file is (owner, links, attributes) outlives it.
  auto replaced = fileio::replace_whole_file(path, fileio::ByteView(bytes));
  if (!replaced) {
    std::string reason = os_error_text(replaced.error().error);
    if (!replaced.error().kept_copy.empty()) reason += "; the whole new content is kept in " + utf8_lossy(replaced.error().kept_copy);
    return failed(reason);
  }
  return {};
}

Result<void> write_pdf_output(const std::string& path, std::string_view bytes) {
  if (!bytes.starts_with("%PDF-")) return std::unexpected(std::string("the PDF renderer produced no usable output"));
  return write_output(path, bytes);
}

Result<void> write_png_output(const std::string& path, std::string_view bytes) {
  if (bytes.size() < kPngSignatureSize || !bytes.starts_with(kPngSignature.substr(0, kPngSignatureSize)))
    return std::unexpected(std::string("the PNG renderer produced no usable output"));
  return write_output(path, bytes);
}

namespace {

// The deadlines of this run. A test build takes the Markdown render's from
// QUORLIX_EXPORT_RENDER_DEADLINE and the page load's from QUORLIX_EXPORT_LOAD_DEADLINE (whole
// seconds, 1 to 600): the tests of documents the parser would take minutes over, and of pictures
// that never arrive, would otherwise hold a core or a test slot for a minute or twenty seconds
// each, which on a small machine is time the rest of the suite waits.
Deadlines run_deadlines() {
  Deadlines deadlines;
#ifdef QUORLIX_TEST_AUTOMATION
  auto take = [](const char* name, std::chrono::seconds& deadline) {
    const char* text = std::getenv(name);
    if (!text) return;
    const std::string_view v(text);
    long long seconds = 0;
    auto [end, fault] = std::from_chars(v.data(), v.data() + v.size(), seconds);
    if (fault == std::errc{} && end == v.data() + v.size() && seconds >= 1 && seconds <= 600) deadline = std::chrono::seconds(seconds);
  };
  take("QUORLIX_EXPORT_RENDER_DEADLINE", deadlines.render);
  take("QUORLIX_EXPORT_LOAD_DEADLINE", deadlines.load);
#endif
  return deadlines;
}

}  // namespace

Result<void> run_export(host::Host& host, const ExportRequest& request, ExportTimings* timings) {
  return detail::run_export_within(host, request, timings, run_deadlines());
}

namespace detail {

Result<void> run_export_within(host::Host& host, const ExportRequest& request, ExportTimings* timings, const Deadlines& deadlines) {
  auto format = export_format(request.format);
  if (!format) return std::unexpected(unknown_format_text(request.format));
  if (request.mode == "markdown")
    if (auto tables = check_table_sizes(request.source); !tables) return tables;
  Laps laps(timings);
  QX_TRY(body, export_body(request, deadlines.render));
  switch (*format) {
    case ExportFormat::html: {
      // Read from another folder than the document's, its links and images would lead nowhere.
      if (request.mode == "markdown" && request.document_path && !request.document_path->empty())
        body = relocate_local_addresses(body, *request.document_path, request.out_path);
      auto page = build_export_page_around(request, body, PageTheme::light_and_dark);
      laps.lap(&ExportTimings::build);
      auto written = write_output(request.out_path, page);
      laps.lap(&ExportTimings::write);
      return written;
    }
    // A picture the view cannot load in time (a FIFO, one of billions of pixels) would fail the
    // whole page's load: it prints as a missing one does.
    case ExportFormat::pdf: return export_pdf(host, request, unloadable_sources_as_missing(body, request.document_path), deadlines, laps);
    case ExportFormat::png: return export_png(host, request, unloadable_sources_as_missing(body, request.document_path), deadlines, laps);
  }
  return std::unexpected(unknown_format_text(request.format));
}

}  // namespace detail

}  // namespace quorlix::exporting
