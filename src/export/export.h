// Document export: the page's document as a standalone HTML page, written as HTML, or rendered
// in a hidden export view (host/export_view.h) and written as a PDF on Letter or A4 paper or
// as a PNG image of the whole document. Output files are written in place at the chosen path;
// everything else an export makes (a private temporary folder holding the page and the PDF,
// the hidden view) is gone when it answers.
//
// Threads: the pure parts are safe on any thread. run_export blocks its thread for the length
// of the export and must not run on the host's main thread, which does the view's work.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "host/host.h"

namespace quorlix::exporting {

// ---- The request

enum class ExportFormat { html, pdf, png };

// The exact lower-case names "html", "pdf" and "png"; nothing else is a format.
[[nodiscard]] std::optional<ExportFormat> export_format(std::string_view name);
// `unknown export format "PDF"`: the value quoted, its quotes, backslashes and control
// characters escaped.
[[nodiscard]] std::string unknown_format_text(std::string_view value);

// One item per Markdown table of the document, in document order: no widths, or the relative
// widths of its columns.
using TableWidths = std::vector<std::optional<std::vector<double>>>;

struct ExportRequest {
  std::string source;
  std::string title;
  std::string mode;  // exactly "markdown" renders Markdown; anything else is plain text
  std::string format;
  std::string out_path;
  std::optional<std::string> code_font;
  std::optional<std::string> locale;  // chooses the PDF paper when the system names no country
  TableWidths table_widths;
  // The document's file; none for an untitled document. PDF and PNG renderings resolve relative
  // image and link sources against its folder, as the editor shows them.
  std::optional<std::string> document_path;
};

// ---- The export page

enum class PageTheme { light, light_and_dark };

// The standalone page: escaped title, code font, base and theme stylesheets, and the body
// (Markdown rendered, or the text as one preformatted block), where a variation selector after
// another is left out. With a `base_url` (renderings only), the page's relative sources resolve
// against it. Never fails.
[[nodiscard]] std::string build_export_page(const ExportRequest& request, PageTheme theme, std::string_view base_url = {});
// The page around a body made already (export_body).
[[nodiscard]] std::string build_export_page_around(const ExportRequest& request, std::string_view body, PageTheme theme,
                                                   std::string_view base_url = {});
// The body of the export page, the Markdown rendered contained (render_markdown_contained).
[[nodiscard]] Result<std::string> export_body(const ExportRequest& request, std::chrono::seconds render_deadline);
// The body of an HTML export written to `output_path`, each local address of the document at
// `document_path` written to resolve from the output's folder as it did from the document's: the
// href of a link (a, area; it may lead to a folder), the src of an img, source, video, audio,
// track, input, embed and iframe, each address of the srcset of an img or a source, a video's
// poster, an object's data, a link element's href, and the href of an SVG image, use or
// feImage, in the document's Markdown and raw HTML alike. An address is rewritten only where it
// is a relative path that leads from the document's folder to a regular file (or a link's
// folder): as a path relative to the output's folder (its query and fragment kept), or as the
// file's URL where the two folders share nothing below the root. Every other address stays as
// written: URLs with a scheme (remote, data:, file:, mailto:), absolute paths, fragments, paths
// to nothing, and those holding a character reference other than a numeric one or &amp; &lt;
// &gt; &quot; &apos;. Nothing changes when both folders are one, or when the body sets its own
// base address. Reads the file system (stat); never fails.
[[nodiscard]] std::string relocate_local_addresses(std::string_view body, const std::string& document_path, const std::string& output_path);
// The body of a PDF or PNG rendering with each local address its view would load (every one
// relocate_local_addresses moves but a link's) that cannot be loaded in time made
// kUnloadableAddress, which fails at once, so that it prints as a missing file does: a file that
// is not a regular file (a FIFO would hold the page's load for good; it is never opened), a
// picture whose head gives more pixels than any page shows, a file the view reads whole (all but
// a film or a sound) of more bytes than any picture a page shows needs (100 MiB), and a
// picture's file that begins as no kind of picture the view decodes. Relative addresses are found
// from the folder of `document_path` (none without one), absolute paths and file URLs as they
// are. Reads the file system; never fails.
[[nodiscard]] std::string unloadable_sources_as_missing(std::string_view body, const std::optional<std::string>& document_path);
inline constexpr std::string_view kUnloadableAddress = "data:,";
// The width and height a picture's head gives (PNG, GIF, JPEG, WebP, BMP); nothing for any other
// kind, or a head too short to tell.
struct ImageSize {
  std::uint64_t width = 0, height = 0;
};
[[nodiscard]] std::optional<ImageSize> image_size_from_head(std::span<const std::uint8_t> head);
// Whether the head begins a kind of picture the view decodes: PNG, GIF, JPEG, WebP, BMP, an icon
// or a cursor, AVIF (or another picture of the ISO media file), or SVG (markup, or compressed).
[[nodiscard]] bool head_names_picture(std::span<const std::uint8_t> head);
// "&" "<" ">" as entities, nothing else changed.
[[nodiscard]] std::string escape_html_text(std::string_view text);
// The value of --code-font: the trimmed family list followed by ", monospace" when it is
// 1 to 300 bytes of letters, digits, spaces, quotes, commas, hyphens, full stops and low lines
// with even numbers of both quotes; the fallback stack otherwise.
[[nodiscard]] std::string sanitize_code_font(const std::optional<std::string>& code_font);
inline constexpr std::string_view kFallbackCodeFont = R"(ui-monospace, "SF Mono", Menlo, Consolas, "Liberation Mono", monospace)";
// The Markdown body: CommonMark with tables, footnotes, strikethrough and task lists, raw HTML
// unchanged, and a column group after the opening tag of each table whose widths apply.
[[nodiscard]] std::string render_markdown(std::string_view source, const TableWidths& widths);
// render_markdown in a process of its own (the program's Markdown renderer, which lies beside
// it), under limits of CPU time and address space, and killed at `deadline`: the parser has
// quadratic paths no check of the text foresees, and a render that runs away must hold neither
// a core nor the export. "the document is too complex to render as Markdown" when it was
// stopped for time or memory, or because the program is ending; "the Markdown renderer stopped
// unexpectedly" when another program killed it (kill -9, the out-of-memory killer). Blocks the
// calling thread.
inline constexpr std::string_view kTooComplexText = "the document is too complex to render as Markdown";
inline constexpr std::string_view kRendererStoppedText = "the Markdown renderer stopped unexpectedly";
[[nodiscard]] Result<std::string> render_markdown_contained(std::string_view source, const TableWidths& widths,
                                                            std::chrono::seconds deadline);
// Kills every contained render running now and refuses new ones: the program is ending, and no
// export may hold it. Any thread.
void stop_markdown_renders();
// The renderer's own main (detail/markdown_child.h).
[[nodiscard]] int run_markdown_renderer(int argc, char** argv);
// `<colgroup class="quorlix-widths">` with one column per width in percent of their sum, two
// decimals; nothing when the widths do not fit a table of `columns` columns (count differs,
// a width not finite or not above 0).
[[nodiscard]] std::string column_group(std::span<const double> widths, std::size_t columns);

// Refuses, before any parsing, a Markdown text whose tables would cost the renderer too much
// memory or time: "the table at line {n} is too large to export", naming the header line of
// the table where the budget ran out. Counted from the lines alone, so it may refuse a text
// that only looks like a huge table (in an indented code block, say); fenced code counts for
// nothing.
[[nodiscard]] Result<void> check_table_sizes(std::string_view source);

// ---- Paper

enum class PaperSize { letter, a4 };

struct PaperGeometry {
  double width_pt, height_pt;      // the paper
  double view_width, view_height;  // the view that lays the page out: points x 4/3, CSS px
};
[[nodiscard]] PaperGeometry paper_geometry(PaperSize paper);
// 18 mm, on every side.
inline constexpr double kPdfMarginPt = 51.0236220472441;

// The territory of a locale name: "en_US.UTF-8", "es_MX@euro", "en-us" and "zh-Hant-TW" give
// US, MX, US and TW; "en", "es-419", "C" and "POSIX" give nothing.
[[nodiscard]] std::optional<std::string> country_from_locale(std::string_view locale);
// The system's country, from the locale that governs paper: LC_ALL, else LC_PAPER, else LANG
// (the first that is set and not empty). "C", "POSIX" and names without a territory give none.
[[nodiscard]] std::optional<std::string> system_country(const char* lc_all, const char* lc_paper, const char* lang);
[[nodiscard]] std::optional<std::string> system_country_from_environment();
// Letter for the countries that use it (the system's country first; the `locale` argument
// only when the system has none), A4 for every other country and for none.
[[nodiscard]] PaperSize choose_paper_size(const std::optional<std::string>& system_country,
                                          const std::optional<std::string>& locale_argument);

// ---- Fitting wide content

// Printing lays a page out this many CSS px wide: 1.25 px per point of the paper's printable
// width.
[[nodiscard]] double print_layout_width(const PaperGeometry& paper);
// And this many CSS px tall a page.
[[nodiscard]] double print_layout_height(const PaperGeometry& paper);
enum class FitFor { print, image };
// The script that readies a loaded export page for its rendering and answers the width it then
// needs, in CSS px. It breaks long words, and shrinks alone each block still wider than the
// body's content box (either side: right-to-left text overflows to the left), so that the rest
// keeps its size. For print it first puts the page's print rules in force, so that what is
// measured is what prints, and lays the body out `layout_width` px wide; it answers
// `layout_width` when everything fits and, when something cannot, the width it would take (a
// block that would need less than the least scale is left whole, and its own width answered).
// For print, pages are `page_height` CSS px tall: a shrunk block of at most half a page stays
// whole; a taller one, and a table taller than half a page, is cut at its rows or lines where it
// does not fit in what is left of its page, its heading with its first piece (a block that can
// be cut nowhere and is taller than a page is left to the sheet); a heading is held with the
// first lines of what follows it. For an image a block takes at least the least scale.
[[nodiscard]] std::string fit_script(FitFor target, double layout_width, double page_height);
// The script that fits the blocks the fit shrank again once the page is laid out at another
// zoom, where text may take a little more room: each is made smaller where it now reaches past
// the box that holds it, never larger, and its holder takes its new height. Answers how many
// changed.
[[nodiscard]] std::string refit_script();
// The scale a page `wide` CSS px wide prints at, on a sheet enlarged by its inverse: 1 within a
// pixel of `layout_width` (or not finite), else what fits it; "the document is too wide to print
// ({w} px wide; the limit is {limit} px)" when that is under the least scale.
[[nodiscard]] Result<double> print_scale(double layout_width, double wide);

// ---- PNG arithmetic

inline constexpr std::uint32_t kPngWidth = 800;     // CSS px
inline constexpr double kMaxImageHeightPx = 16384;  // device pixels, and CSS px at scale 1
// The document's height from the measured value: ceil, at least 1; 1 when not finite.
[[nodiscard]] double png_height(double measured);
// The scale for a page `height` CSS px tall: min(16384 / h, 2) rounded down to hundredths.
// A page taller than 16384 px fails with the text that points to PDF instead.
[[nodiscard]] Result<double> png_scale(double height);

// ---- Output

// Replaces the file at `path` with `bytes` whole, as a save replaces a document's file
// (fileio's replace_whole_file): a failure, a full disk among them, leaves the file as it was
// and nothing beside it, unless the file was being written in place (it has other links, or an
// owner the writer may not give a new file) and had begun to change: then the whole new content
// is kept beside it. A new file gets 0666 before the umask; a replaced one keeps its permissions
// (but the set-id bits), owner, group, extended attributes and hard links; through a link, the
// link's file is replaced. Only a regular file (or a link to one) is replaced: anything else, a
// FIFO included, is refused at once with "couldn't write {path}: not a regular file".
// "couldn't write {path}: {system text}" on any other failure, followed by
// "; the whole new content is kept in {temporary file}" when that file was kept.
[[nodiscard]] Result<void> write_output(const std::string& path, std::string_view bytes);
// Check the renderer's bytes ("%PDF-" / the PNG signature) before writing them; a failed check
// writes nothing: "the PDF renderer produced no usable output".
[[nodiscard]] Result<void> write_pdf_output(const std::string& path, std::string_view bytes);
[[nodiscard]] Result<void> write_png_output(const std::string& path, std::string_view bytes);

// ---- The PDF's text

// The printed PDF with each font's text map naming the document's own characters. The print
// engine names a glyph that several characters share by the first of them in its font (the
// Kangxi radical ⽂ U+2F42 for 文, whose glyph it is too); each mapped character that `text` does
// not hold becomes the character of `text` that the same font, found on this system by its name,
// draws with that glyph, or else its compatibility form (NFKC) where `text` holds that. Nothing
// when no map changes, or when the PDF cannot be read. Reads the system's fonts; any thread.
[[nodiscard]] std::optional<std::string> pdf_with_document_text(std::string_view pdf, std::string_view text);

// ---- Left behind

// Removes the temporary folders of exports whose process is gone (killed mid-export, they
// hold the page, and so the document's text): this user's own folders only, never this
// process's, and none whose process might still be running. Errors are ignored. Blocks on
// the file system; any thread.
void remove_stale_export_folders();

// ---- The pipeline

// Where an export's time went; filled in as far as the export got.
struct ExportTimings {
  std::chrono::nanoseconds build{};   // the page text
  std::chrono::nanoseconds load{};    // writing the temporary page and loading it in the view
  std::chrono::nanoseconds render{};  // printing, or measuring, resizing and capturing
  std::chrono::nanoseconds write{};   // reading the temporary PDF, checking and writing the output
};

// Runs one export to its end and answers its one error text. Uses the host's export views for
// PDF and PNG (which must exist: the command refuses hosts without them). Blocks the calling
// thread; never call it on the host's main thread.
[[nodiscard]] Result<void> run_export(host::Host& host, const ExportRequest& request, ExportTimings* timings = nullptr);

}  // namespace quorlix::exporting
