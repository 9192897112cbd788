#include <cmath>
#include <cstdint>

#include "core/json.h"
#include "export/detail/fit_source.h"
#include "export/export.h"

namespace quorlix::exporting {

namespace {

// WebKit lays a printed page out 1.25 CSS px wide per point of the paper's printable width (its
// least shrink factor) and shrinks wider content by at most 1.6 times more, cutting off the rest.
constexpr double kPrintLayoutPxPerPoint = 1.25;
// Body text is half a point high at this scale: content wider than it allows is refused rather
// than printed unreadably small.
constexpr double kLeastPrintScale = 0.0375;
// Layout widths are fractional and measured widths whole: one pixel more is still a fit.
constexpr double kFitTolerancePx = 1;

// Only the renderings take these rules; the HTML export keeps its own page. Long words break
// where nothing else would keep them on the line; a table's cells keep their words whole until
// the script decides a table needs more (it breaks them, column by column, before shrinking).
// Code blocks wrap in the image as they do on paper.
constexpr std::string_view kReflowCss =
    "body { overflow-wrap: anywhere; } "
    "td, th { overflow-wrap: break-word; } "
    "pre { white-space: pre-wrap; } "
    "img { max-width: 100%; }";

}  // namespace

double print_layout_width(const PaperGeometry& paper) { return (paper.width_pt - 2 * kPdfMarginPt) * kPrintLayoutPxPerPoint; }
double print_layout_height(const PaperGeometry& paper) { return (paper.height_pt - 2 * kPdfMarginPt) * kPrintLayoutPxPerPoint; }

std::string fit_script(FitFor target, double layout_width, double page_height) {
  // The values travel as data: the script is the same text for every export.
  Json options = {{"print", target == FitFor::print}, {"width", layout_width},    {"page", page_height},
                  {"least", kLeastPrintScale},        {"slack", kFitTolerancePx}, {"reflow", std::string(kReflowCss)}};
  return std::string(detail::fit_script_source()) + "\nquorlixFit.fit(" + options.dump() + ")";
}

std::string refit_script() { return std::string(detail::fit_script_source()) + "\nquorlixFit.refit()"; }

Result<double> print_scale(double layout_width, double wide) {
  if (!std::isfinite(wide) || wide <= layout_width + kFitTolerancePx) return 1.0;
  double scale = layout_width / wide;
  if (scale < kLeastPrintScale) {
    auto whole = [](double px) { return std::to_string(static_cast<std::uint64_t>(std::min(px, 1e15))); };
    return std::unexpected("the document is too wide to print (" + whole(wide) + " px wide; the limit is " +
                           whole(layout_width / kLeastPrintScale) + " px)");
  }
  return scale;
}

}  // namespace quorlix::exporting
