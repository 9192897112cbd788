#include "host/gtk/gtk_export_views.h"

#include <cairo.h>
#include <gtk/gtk.h>
#include <png.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <new>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFMatrix.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "host/gtk/gtk_host.h"

namespace quorlix::host {

namespace {

// The printer of GTK's file print back end: it writes the job to the output URI.
constexpr const char* kFilePrinter = "Print to File";

// Pixels of an image side: the product rounded half away from zero, held to 32 bits.
int image_pixels(std::uint32_t css_pixels, double scale) {
  double pixels = std::round(static_cast<double>(css_pixels) * scale);
  return static_cast<int>(std::clamp(pixels, 0.0, 2147483647.0));
}

struct Snapshot {
  std::function<void(Result<Bytes>)> answer;
  double scale;
  std::uint32_t width, height;
};

void append_png(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  try {
    out->insert(out->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    png_error(png, "out of memory");  // leaves through libpng's own error return
  }
}

// Encodes an opaque ARGB32 image as an 8-bit RGBA PNG. libpng reports errors by jumping back to
// the setjmp below, so nothing in this frame has a destructor to skip. The fastest zlib level
// with the "up" filter: a full-document image is up to 1600 x 16384 pixels, and the default
// level takes several times as long for a file barely smaller.
bool encode_png(const unsigned char* pixels, int width, int height, int stride, Bytes* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, append_png, nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_write_info(png, info);
  // Cairo keeps a pixel as one native-endian 32-bit word with alpha on top; the image is
  // opaque, so its premultiplied colours are the colours.
#if G_BYTE_ORDER == G_LITTLE_ENDIAN
  png_set_bgr(png);
#else
  png_set_swap_alpha(png);
#endif
  for (int y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(pixels + static_cast<std::ptrdiff_t>(y) * stride));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Draws the top-left part of the snapshot, on white where the snapshot ends early, into an
// image of exactly the asked size, and encodes it.
Result<Bytes> encode_snapshot(cairo_surface_t* snapshot, const Snapshot& job) {
  int width = image_pixels(job.width, job.scale), height = image_pixels(job.height, job.scale);
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> image(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height),
                                                                           cairo_surface_destroy);
  if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS)
    return std::unexpected("couldn't allocate a " + std::to_string(width) + " \u00d7 " + std::to_string(height) + " image");
  std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(image.get()), cairo_destroy);
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return std::unexpected(std::string("couldn't draw into the image"));
  cairo_set_source_rgb(cr.get(), 1, 1, 1);
  cairo_paint(cr.get());
  cairo_set_source_surface(cr.get(), snapshot, 0, 0);
  cairo_paint(cr.get());
  cairo_surface_flush(image.get());
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return std::unexpected(std::string("couldn't draw into the image"));
  Bytes png;
  png.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) / 4);
  if (!encode_png(cairo_image_surface_get_data(image.get()), width, height, cairo_image_surface_get_stride(image.get()), &png))
    return std::unexpected(std::string("couldn't encode the PNG"));
  return png;
}

constexpr std::string_view kPrintFailed = "the print system couldn't create the PDF";

// The script world export scripts run in, apart from anything the page itself defines.
constexpr const char* kExportWorld = "quorlix-export-measure";

// Scales every page of the PDF at `path`, printed on a sheet larger than the paper, down onto a
// page of width x height points: the sheet's top-left corner on the paper's, by the one factor
// that fits the sheet within the paper. The sheet's margins were enlarged by that factor too, so
// they come back to the paper's. qpdf reports failures by throwing; nothing of that leaves here.
Result<void> fit_pages_to_paper(const std::string& path, double width, double height) {
  std::string fitted = path + ".fit";
  try {
    QPDF pdf;
    pdf.processFile(path.c_str());
    for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
      auto sheet = page.getMediaBox().getArrayAsRectangle();
      double factor = std::min(width / (sheet.urx - sheet.llx), height / (sheet.ury - sheet.lly));
      QPDFMatrix cm(factor, 0, 0, factor, -factor * sheet.llx, height - factor * sheet.ury);
      page.addPageContents(QPDFObjectHandle::newStream(&pdf, "q " + cm.unparse() + " cm\n"), true);
      page.addPageContents(QPDFObjectHandle::newStream(&pdf, "\nQ\n"), false);
      auto object = page.getObjectHandle();
      object.replaceKey("/MediaBox", QPDFObjectHandle::newFromRectangle(QPDFObjectHandle::Rectangle(0, 0, width, height)));
      if (object.hasKey("/CropBox")) object.removeKey("/CropBox");
    }
    QPDFWriter writer(pdf, fitted.c_str());
    writer.write();
  } catch (const std::exception&) {
    std::remove(fitted.c_str());
    return std::unexpected(std::string(kPrintFailed));
  }
  if (std::rename(fitted.c_str(), path.c_str()) != 0) {
    std::remove(fitted.c_str());
    return std::unexpected(std::string(kPrintFailed));
  }
  return {};
}

// One print job's answer: given once, by "failed" or by "finished", whichever comes first.
// Dropped with the print operation, so an operation that goes without finishing closes the
// export's wait.
struct PrintJob {
  std::function<void(Result<void>)> answer;
  std::string path;
  PdfPage paper;  // the paper the pages are scaled onto, when printed on a larger sheet
  bool fit = false;
  bool answered = false;
  void give(Result<void> r) {
    if (answered) return;
    answered = true;
    answer(std::move(r));
    answer = nullptr;
  }
};

void on_print_failed(WebKitPrintOperation*, GError*, gpointer data) {
  static_cast<PrintJob*>(data)->give(std::unexpected(std::string(kPrintFailed)));
}

void on_print_finished(WebKitPrintOperation* operation, gpointer data) {
  auto* job = static_cast<PrintJob*>(data);
  if (!job->answered) job->give(job->fit ? fit_pages_to_paper(job->path, job->paper.width_pt, job->paper.height_pt) : Result<void>());
  g_object_unref(operation);  // the reference the print step kept while the job ran
}

// Starts printing `view` into a PDF file at `path` on a sheet of `paper` enlarged by 1 / its scale,
// whose pages are scaled back onto the paper when the job is done. WebKit lays a printed page
// out 1.25 CSS px wide per point of the printable width and shrinks anything wider by at most
// 1.6 times more, cutting off the rest: the export page is readied to fit that width first.
void start_print(WebKitWebView* view, const std::string& path, PdfPage paper, std::function<void(Result<void>)> answer) {
  double scale = paper.scale > 0 && paper.scale < 1 ? paper.scale : 1;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) return answer(std::unexpected(std::string(kPrintFailed)));
  PdfPage sheet{paper.width_pt / scale, paper.height_pt / scale, paper.margin_pt / scale, 1};

  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, kFilePrinter);
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  g_free(uri);
  GtkPageSetup* setup = gtk_page_setup_new();
  GtkPaperSize* size = gtk_paper_size_new_custom("quorlix-export", "Quorlix export", sheet.width_pt, sheet.height_pt, GTK_UNIT_POINTS);
  gtk_page_setup_set_paper_size(setup, size);
  gtk_paper_size_free(size);
  gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
  gtk_page_setup_set_top_margin(setup, sheet.margin_pt, GTK_UNIT_POINTS);
  gtk_page_setup_set_bottom_margin(setup, sheet.margin_pt, GTK_UNIT_POINTS);
  gtk_page_setup_set_left_margin(setup, sheet.margin_pt, GTK_UNIT_POINTS);
  gtk_page_setup_set_right_margin(setup, sheet.margin_pt, GTK_UNIT_POINTS);

  // The operation keeps its first reference until "finished"; the job rides on it.
  WebKitPrintOperation* operation = webkit_print_operation_new(view);
  webkit_print_operation_set_print_settings(operation, settings);
  webkit_print_operation_set_page_setup(operation, setup);
  g_object_unref(settings);
  g_object_unref(setup);
  auto* job = new PrintJob{std::move(answer), path, paper, scale < 1};
  g_object_set_data_full(G_OBJECT(operation), "quorlix-print-job", job, [](gpointer p) { delete static_cast<PrintJob*>(p); });
  g_signal_connect(operation, "failed", G_CALLBACK(on_print_failed), job);
  g_signal_connect(operation, "finished", G_CALLBACK(on_print_finished), job);
  webkit_print_operation_print(operation);
}

}  // namespace

Result<void> GtkExportViews::open(ExportViewSpec spec) { return host_.create_export_window(std::move(spec)); }

namespace {

// Evaluates `script` in the export's own script world of `view` and hands `take` the result
// (null for none; the value is released after the call) or the engine's error text.
void evaluate_script(WebKitWebView* view, const std::string& script, std::function<void(Result<JSCValue*>)> take) {
  using Take = std::function<void(Result<JSCValue*>)>;
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), static_cast<gssize>(script.size()), kExportWorld, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Take> take(static_cast<Take*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (error) {
          std::string text = error->message;
          g_error_free(error);
          return (*take)(std::unexpected(std::move(text)));
        }
        (*take)(value);
        if (value) g_object_unref(value);
      },
      new Take(std::move(take)));
}

}  // namespace

void GtkExportViews::evaluate(std::string_view label, const std::string& script,
                              std::function<void(Result<std::optional<double>>)> answer) {
  auto native = host_.native_view(label);
  if (!native) return;
  evaluate_script(native->view, script, [answer = std::move(answer)](Result<JSCValue*> value) {
    if (!value) return answer(std::unexpected(value.error()));
    std::optional<double> number;
    if (*value && jsc_value_is_number(*value)) number = jsc_value_to_double(*value);
    answer(number);
  });
}

void GtkExportViews::evaluate_text(std::string_view label, const std::string& script,
                                   std::function<void(Result<std::optional<std::string>>)> answer) {
  auto native = host_.native_view(label);
  if (!native) return;
  evaluate_script(native->view, script, [answer = std::move(answer)](Result<JSCValue*> value) {
    if (!value) return answer(std::unexpected(value.error()));
    std::optional<std::string> text;
    if (*value && jsc_value_is_string(*value)) {
      gchar* chars = jsc_value_to_string(*value);
      if (chars) text = chars;
      g_free(chars);
    }
    answer(std::move(text));
  });
}

void GtkExportViews::stop_loading(std::string_view label) { host_.stop_export_load(label); }

void GtkExportViews::resize(std::string_view label, std::uint32_t width, std::uint32_t height, double scale, std::function<void()> answer) {
  auto native = host_.native_view(label);
  if (!native) return;
  // The page is drawn at the scale itself (a view of scale x the size, zoomed by the scale),
  // which is sharper than a snapshot enlarged afterwards; it keeps its layout in CSS pixels.
  int pixel_width = static_cast<int>(std::ceil(width * scale)), pixel_height = static_cast<int>(std::ceil(height * scale));
  webkit_web_view_set_zoom_level(native->view, scale);
  gtk_widget_set_size_request(GTK_WIDGET(native->view), pixel_width, pixel_height);
  gtk_window_resize(GTK_WINDOW(native->window), pixel_width, pixel_height);
  answer();
}

void GtkExportViews::snapshot(std::string_view label, double scale, std::uint32_t width, std::uint32_t height,
                              std::function<void(Result<Bytes>)> answer) {
  if (!host_.on_main_thread()) return answer(std::unexpected(std::string("PNG export must run on the main thread")));
  auto native = host_.native_view(label);
  if (!native) return;
  webkit_web_view_get_snapshot(
      native->view, WEBKIT_SNAPSHOT_REGION_FULL_DOCUMENT, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Snapshot> job(static_cast<Snapshot*>(data));
        GError* error = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (error) {
          std::string text = error->message;
          g_error_free(error);
          return job->answer(std::unexpected("the snapshot failed: " + text));
        }
        if (!surface) return job->answer(std::unexpected(std::string("the snapshot returned no image")));
        auto png = encode_snapshot(surface, *job);
        cairo_surface_destroy(surface);
        job->answer(std::move(png));
      },
      new Snapshot{std::move(answer), scale, width, height});
}

void GtkExportViews::print_pdf(std::string_view label, const std::string& path, PdfPage page, std::function<void(Result<void>)> answer) {
  if (!host_.on_main_thread()) return answer(std::unexpected(std::string("PDF export must start on the main thread")));
  auto native = host_.native_view(label);
  if (!native) return;
  start_print(native->view, path, page, std::move(answer));
}

}  // namespace quorlix::host
