/*
 * Builds a complete HTML export page from an ExportRequest. The body comes from Markdown, rendered
 * either in-process or in the contained renderer child, or from the source escaped into one
 * preformatted block when the mode is anything other than "markdown". build_export_page_around
 * wraps that body with a head holding an optional base URL, the escaped title and a style element.
 * The style element holds the code-font custom property, the base rules and one theme's rules. The
 * request's code font is the only free-form value placed inside the style element, so
 * sanitize_code_font admits only a narrow set of characters. Repeated variation selectors are
 * stripped from the body as it is appended.
 */
#include <unicode/uchar.h>

#include <cstdint>

#include "core/utf8.h"
#include "export/export.h"

namespace quorlix::exporting {

namespace {

// The stylesheets each begin with a line break, so the style element reads: the custom
// property, the base rules, an empty line, the theme rules, then the closing tag on its own line.
constexpr std::string_view kBaseCss = R"css(
body {
  max-width: 44rem;
  margin: 2.5rem auto;
  padding: 0 1.25rem;
  font-family: -apple-system, "Segoe UI", Inter, system-ui, sans-serif;
  line-height: 1.65;
  color: #1a1a1a;
  background: #ffffff;
}
h1, h2, h3, h4, h5, h6 { line-height: 1.25; margin-top: 1.8em; }
h1 { font-size: 2rem; }
h2 { font-size: 1.5rem; }
code, pre {
  font-family: var(--code-font);
  font-size: 0.9em;
}
pre {
  background: #f4f4f5;
  padding: 0.9em 1.1em;
  border-radius: 6px;
  overflow-x: auto;
}
code { background: #f4f4f5; padding: 0.15em 0.35em; border-radius: 4px; }
pre code { background: none; padding: 0; }
blockquote {
  margin: 1em 0;
  padding: 0.2em 1em;
  border-left: 3px solid #ccc;
  color: #555;
}
img { max-width: 100%; }
table { border-collapse: collapse; width: 100%; }
th, td { border: 1px solid #ddd; padding: 0.5em 0.75em; text-align: left; }
/* A table resized in the editor: its colgroup widths are exact. */
table:has(> colgroup.quorlix-widths) { table-layout: fixed; }
table:has(> colgroup.quorlix-widths) th, table:has(> colgroup.quorlix-widths) td { overflow-wrap: anywhere; }
/* Plaintext/code documents: one block, wrapped like the editor with word
   wrap on, so nothing is cut off at the page or image edge. */
pre.quorlix-plain {
  background: none;
  padding: 0;
  border-radius: 0;
  font-size: 0.85rem;
  line-height: 1.5;
  white-space: pre-wrap;
  overflow-wrap: anywhere;
}
@media print {
  /* The page margins come from the PDF page setup, not the body. */
  body { max-width: none; margin: 0; padding: 0; }
  /* Keep code-block and table shading; print engines drop backgrounds by
     default. */
  * { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
  h1:first-child { margin-top: 0; }
  pre { white-space: pre-wrap; overflow-wrap: anywhere; overflow: visible; }
  h1, h2, h3, h4, h5, h6 { break-after: avoid; }
  /* A heading's lines are tighter than its code's padded box: where the heading moves to the
     next page, what stuck out above its line stayed at the foot of the page before. */
  :is(h1, h2, h3, h4, h5, h6) code { padding-top: 0; padding-bottom: 0; }
  pre, blockquote, table, img { break-inside: avoid; }
}
)css";

// Used for PageTheme::light: the page stays light whatever scheme the viewer prefers.
constexpr std::string_view kLightCss = R"css(
:root { color-scheme: light; }
html { background: #ffffff; }
)css";

// Used for every other theme: the dark colours apply only when the viewer prefers a dark scheme,
// and the plain block keeps no background in either scheme.
constexpr std::string_view kLightDarkCss = R"css(
:root { color-scheme: light dark; }
@media (prefers-color-scheme: dark) {
  body { color: #e6e6e6; background: #1c1c1e; }
  pre, code { background: #2c2c2e; }
  pre.quorlix-plain { background: none; }
  blockquote { border-left-color: #555; color: #aaa; }
  th, td { border-color: #444; }
}
)css";

// Counted in bytes of the value given; anything longer falls back to kFallbackCodeFont.
constexpr std::size_t kMaxCodeFontBytes = 300;

// Space, both quote marks, comma, hyphen, period and underscore are allowed, plus what ICU calls
// alphabetic or a decimal, letter or other number. So "Mono Sans 2", Mono passes, while a colon,
// semicolon or parenthesis is refused.
bool allowed_in_code_font(char32_t c) {
  switch (c) {
    case U' ':
    case U'"':
    case U'\'':
    case U',':
    case U'-':
    case U'.':
    case U'_': return true;
    default: break;
  }
  auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  auto type = u_charType(cp);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

// Only &, < and > are replaced; quote marks pass through unchanged. The reserve adds a sixteenth
// of the length for the longer entities.
std::string escape_html_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string sanitize_code_font(const std::optional<std::string>& code_font) {
  // No font set: the fallback is used without any check.
  if (!code_font) return std::string(kFallbackCodeFont);
  std::string_view t = trim_space(*code_font);
  // Under these rules no semicolon, brace, parenthesis, slash, backslash or angle bracket,
  // and no unpaired quote, can end the custom property or the style element early.
  bool ok = !t.empty() && t.size() <= kMaxCodeFontBytes && is_valid_utf8(t);
  // Each kind of quote is counted, so an odd number of either rejects the whole value.
  std::size_t double_quotes = 0, apostrophes = 0;
  if (ok) {
    for_each_code_point(t, [&](char32_t c) {
      if (c == U'"') ++double_quotes;
      if (c == U'\'') ++apostrophes;
      ok = allowed_in_code_font(c);
      return ok;
    });
  }
  if (!ok || double_quotes % 2 != 0 || apostrophes % 2 != 0) return std::string(kFallbackCodeFont);
  // A generic fallback is appended: "Mono Sans" becomes "Mono Sans", monospace.
  return std::string(t) + ", monospace";
}

namespace {

// These are the two Unicode variation selector blocks: VS1 to VS16 at U+FE00 to U+FE0F, and VS17
// to VS256 at U+E0100 to U+E01EF.
bool is_variation_selector(char32_t c) { return (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF); }

// Appends `text` to `out` without the second and later selectors of a run: a character takes one
// variation selector and a browser ignores any after it, but the export view drew a heart
// followed by two emoji selectors as an empty box, in the PDF and the image alike, and the PDF's
// text lost it.
void append_without_repeated_selectors(std::string& out, std::string_view text) {
  // Every selector's UTF-8 begins with one of these two pairs of bytes.
  if (text.find("\xEF\xB8") == std::string_view::npos && text.find("\xF3\xA0") == std::string_view::npos) {
    out += text;
    return;
  }
  // after_selector records whether the previous code point was a selector; from marks where the
  // text not yet copied begins.
  bool after_selector = false;
  std::size_t from = 0;
  for (std::size_t at = 0; at < text.size();) {
    // A step that fails to decode still advances by step.len and counts as no selector, so its
    // bytes are kept and any run of selectors ends there.
    auto step = utf8_step(text, at);
    bool selector = step.ok && is_variation_selector(step.cp);
    // Example: heart, VS16, VS16. The second VS16 makes this true: the text up to it is copied and
    // from moves past its three bytes, so only the first selector remains.
    if (selector && after_selector) {
      out.append(text.substr(from, at - from));
      from = at + step.len;
    }
    after_selector = selector;
    at += step.len;
  }
  out.append(text.substr(from));
}

// The whole source goes into one escaped pre block, which the quorlix-plain rules wrap instead of
// scrolling.
std::string plain_body(std::string_view source) {
  std::string body = "<pre class=\"quorlix-plain\">";
  body += escape_html_text(source);
  body += "</pre>";
  return body;
}
}  // namespace

// Markdown here goes through the contained child under render_deadline, so a timeout or a crash
// comes back as an error. build_export_page instead renders in-process, with no limits.
Result<std::string> export_body(const ExportRequest& request, std::chrono::seconds render_deadline) {
  if (request.mode == "markdown") return render_markdown_contained(request.source, request.table_widths, render_deadline);
  return plain_body(request.source);
}

std::string build_export_page(const ExportRequest& request, PageTheme theme, std::string_view base_url) {
  auto body = request.mode == "markdown" ? render_markdown(request.source, request.table_widths) : plain_body(request.source);
  return build_export_page_around(request, body, theme, base_url);
}

// From the request, the head takes base_url and the title escaped and the code font sanitized; the
// body is appended as given, since it is already HTML.
std::string build_export_page_around(const ExportRequest& request, std::string_view body, PageTheme theme, std::string_view base_url) {
  std::string page;
  page.reserve(body.size() + kBaseCss.size() + 1024);
  page += "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  if (!base_url.empty()) {
    page += "<base href=\"";
    page += escape_html_text(base_url);
    page += "\">\n";
  }
  page += "<title>";
  page += escape_html_text(request.title);
  page += "</title>\n<style>\n:root { --code-font: ";
  page += sanitize_code_font(request.code_font);
  page += "; }";
  page += kBaseCss;
  page += theme == PageTheme::light ? kLightCss : kLightDarkCss;
  page += "</style>\n</head>\n<body>\n";
  // Selectors are thinned only here, so Markdown and plain bodies lose repeated selectors alike.
  append_without_repeated_selectors(page, body);
  page += "\n</body>\n</html>\n";
  return page;
}

}  // namespace quorlix::exporting
