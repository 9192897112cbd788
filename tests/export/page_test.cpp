// The export page: the template and stylesheets byte for byte (goldens), what is escaped where,
// and which code fonts reach the style element.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/utf8.h"
#include "export/export.h"

namespace quorlix::exporting {
namespace {

// QUORLIX_UPDATE_GOLDEN=1 rewrites the goldens from the current output (then read the diff).
std::string golden(const std::string& name, const std::string& actual) {
  std::string path = std::string(QUORLIX_EXPORT_GOLDEN_DIR) + "/" + name;
  // Only the exact value "1" rewrites the golden; the write comes before the read, so a rewritten
  // golden always matches and the run passes.
  if (const char* update = std::getenv("QUORLIX_UPDATE_GOLDEN"); update && std::string_view(update) == "1")
    std::ofstream(path, std::ios::binary) << actual;
  // A golden that does not exist opens as an empty stream and yields an empty string, so the
  // comparison fails instead of throwing.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The title holds all five characters HTML may escape, and the source holds markup, an entity
// already escaped, a tab and runs of spaces, so the golden pins what is escaped and that
// whitespace is kept; the code font's outer spaces are trimmed by sanitizing.
ExportRequest plain_request() {
  ExportRequest r;
  r.title = "a < b & c > d \"quoted\" 'too'";
  r.mode = "plaintext";
  r.source = "<b>bold?</b> &amp; stays as typed\n\tindented\n  spaced   out\n";
  r.code_font = "  Fira Code  ";
  return r;
}

ExportRequest markdown_request() {
  ExportRequest r;
  r.title = "notes.md";
  r.mode = "markdown";
  // One source reaching emphasis, strikethrough, task lists, aligned tables, a table inside a
  // quote, a footnote, a raw HTML block, a script element, a fenced block and a bare domain, so
  // the golden records how each is rendered.
  r.source =
      "# Notes\n\n"
      "Some *emphasis*, **strong**, ~~struck~~ and `code` with <kbd>inline HTML</kbd>.\n\n"
      "- [ ] open task\n- [x] done task\n\n"
      "| Left | Centre | Right |\n|:-----|:------:|------:|\n| a | b | c |\n\n"
      "> | Quoted | Table |\n> |---|---|\n> | 1 | 2 |\n\n"
      "A footnote[^n].\n\n[^n]: The note.\n\n"
      "<div class=\"raw\">\nraw block\n</div>\n\n"
      "<script>document.body.textContent = 'replaced';</script>\n\n"
      "```rust\nfn main() {}\n```\n\n"
      "www.example.com is no link.\n";
  // A font stack of quoted and bare names that sanitizing accepts, so it reaches the page.
  r.code_font = "\"JetBrains Mono\", ui-monospace, \"SF Mono\", Menlo, Consolas, monospace";
  // The source holds two tables, the first with three columns to match the three widths; the
  // second entry is absent.
  r.table_widths = {std::vector<double>{1, 1, 2}, std::nullopt};
  return r;
}

TEST(ExportPage, PlainTextGolden) {
  // The two goldens use different themes, so between them both theme stylesheets are pinned.
  auto page = build_export_page(plain_request(), PageTheme::light_and_dark);
  EXPECT_EQ(page, golden("plain.html", page));
}

TEST(ExportPage, MarkdownGolden) {
  auto page = build_export_page(markdown_request(), PageTheme::light);
  EXPECT_EQ(page, golden("markdown.html", page));
  // The export renders its body in the renderer's own process: the same bytes.
  auto body = export_body(markdown_request(), std::chrono::seconds(60));
  // ASSERT stops the test before an error result is dereferenced, and prints its text.
  ASSERT_TRUE(body) << body.error();
  EXPECT_EQ(build_export_page_around(markdown_request(), *body, PageTheme::light), page);
  // The plain-text road is checked the same way, under the other theme.
  auto plain = export_body(plain_request(), std::chrono::seconds(60));
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(build_export_page_around(plain_request(), *plain, PageTheme::light_and_dark),
            build_export_page(plain_request(), PageTheme::light_and_dark));
}

TEST(ExportPage, TheRoadsDifferOnlyInTheThemeStylesheet) {
  for (const auto& request : {plain_request(), markdown_request()}) {
    // The HTML road takes light_and_dark and the PDF road takes light; the pages must match apart
    // from the theme block.
    auto html = build_export_page(request, PageTheme::light_and_dark);
    auto pdf = build_export_page(request, PageTheme::light);
    const std::string light = "\n:root { color-scheme: light; }\nhtml { background: #ffffff; }\n";
    auto at = pdf.find(light);
    ASSERT_NE(at, std::string::npos);
    auto dark_start = html.find("\n:root { color-scheme: light dark; }");
    // Both theme blocks begin at the same offset, so every byte before them is the same.
    ASSERT_EQ(dark_start, at);
    auto dark_end = html.find("</style>", dark_start);
    // The dark block runs 292 bytes up to </style>; any edit to the dark stylesheet changes this
    // count.
    EXPECT_EQ(dark_end - dark_start, 292u);
    // Putting the light block in place of the dark one must give the PDF page byte for byte, which
    // also checks everything after </style>.
    EXPECT_EQ(html.substr(0, dark_start) + light + html.substr(dark_end), pdf);
  }
}

TEST(ExportPage, ARenderingMayResolveItsSourcesAgainstTheDocumentsFolder) {
  auto request = markdown_request();
  auto plain = build_export_page(request, PageTheme::light);
  // The base path holds an ampersand and a percent escape to show which of them the attribute
  // escapes.
  auto based = build_export_page(request, PageTheme::light, "file:///docs/a&b%20c/");
  const std::string viewport = "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  auto at = plain.find(viewport);
  ASSERT_NE(at, std::string::npos);
  auto insert = at + viewport.size();
  // The base element goes right after the viewport meta; "&" becomes "&amp;" while "%20" is kept
  // as given.
  EXPECT_EQ(based, plain.substr(0, insert) + "<base href=\"file:///docs/a&amp;b%20c/\">\n" + plain.substr(insert));
  // An empty base adds no element.
  EXPECT_EQ(build_export_page(request, PageTheme::light, ""), plain);
}

TEST(ExportPage, OnlyExactlyMarkdownRendersMarkdown) {
  auto r = markdown_request();
  // The mode is compared exactly: another case, a trailing space, an empty mode or another name
  // all fall back to plain text.
  for (const char* mode : {"Markdown", "MARKDOWN", "code", "plaintext", "", "markdown "}) {
    r.mode = mode;
    auto page = build_export_page(r, PageTheme::light);
    // The heading source appears verbatim at the start of the pre element, so no Markdown was
    // parsed.
    EXPECT_NE(page.find("<body>\n<pre class=\"quorlix-plain\"># Notes\n"), std::string::npos) << mode;
    EXPECT_EQ(page.find("<h1>"), std::string::npos) << mode;
  }
}

TEST(ExportPage, EscapesAmpersandAndAngleBracketsOnly) {
  struct Case {
    std::string_view text, escaped;
  };
  // Quotes stay as typed, an existing entity is escaped again ("&amp;" becomes "&amp;amp;"), and
  // empty input stays empty.
  for (auto [text, escaped] : {Case{"a < b & c > d", "a &lt; b &amp; c &gt; d"}, Case{"\"quotes\" 'stay'", "\"quotes\" 'stay'"},
                               Case{"&amp;", "&amp;amp;"}, Case{"<b>", "&lt;b&gt;"}, Case{"", ""}, Case{"plain", "plain"}}) {
    EXPECT_EQ(escape_html_text(text), escaped) << text;
  }
  ExportRequest r;
  r.title = "a < b & c > d";
  r.source = "<b>";
  auto page = build_export_page(r, PageTheme::light);
  EXPECT_NE(page.find("<title>a &lt; b &amp; c &gt; d</title>"), std::string::npos);
  // The escaped source sits directly between the pre tags, with no whitespace added on either
  // side.
  EXPECT_NE(page.find("<pre class=\"quorlix-plain\">&lt;b&gt;</pre>"), std::string::npos);
}

// A character takes one variation selector; the page keeps no second one, in any mode: the print
// engine drew an empty box for a heart followed by two.
TEST(ExportPage, ASelectorAfterASelectorIsLeftOut) {
  struct Case {
    std::string text, kept;
  };
  // The first selector after a character is kept whatever its kind (U+FE0E before U+FE0F keeps
  // U+FE0E), even one with no character before it; selectors split by a joiner, a keycap, a
  // zero-width space or any other character are each kept.
  const Case cases[] = {
      {"\u2764\uFE0F\uFE0F [GitHub]", "\u2764\uFE0F [GitHub]"},
      {"\u2764\uFE0F\uFE0F\uFE0F\uFE0F", "\u2764\uFE0F"},
      {"\u2764\uFE0E\uFE0F", "\u2764\uFE0E"},
      // The ideographic selectors of the supplement, alone and mixed with the others.
      {"\u845B\U000E0100\U000E0100", "\u845B\U000E0100"},
      {"\u845B\U000E01EF\uFE00\U000E0101", "\u845B\U000E01EF"},
      {"\uFE0F\uFE0F at the start", "\uFE0F at the start"},
      // One selector each, or one with what follows it in a sequence: as written.
      {"\u2764\uFE0F \u2764\uFE0F\u2764\uFE0F", "\u2764\uFE0F \u2764\uFE0F\u2764\uFE0F"},
      {"\u2764\uFE0F\u200D\U0001F525 1\uFE0F\u20E3 \U0001F3F3\uFE0F\u200D\U0001F308",
       "\u2764\uFE0F\u200D\U0001F525 1\uFE0F\u20E3 \U0001F3F3\uFE0F\u200D\U0001F308"},
      {"\uFE0E\u200B\uFE0E", "\uFE0E\u200B\uFE0E"},
      // The characters around the selectors' own (U+FDFF, U+FE10, U+E00FF, U+E01F0).
      {"a\uFE0F\uFE10\uFE0F\U000E00FF\U000E01F0", "a\uFE0F\uFE10\uFE0F\U000E00FF\U000E01F0"},
  };
  for (const auto& c : cases) {
    for (const char* mode : {"markdown", "plaintext"}) {
      ExportRequest r;
      r.mode = mode;
      // The "> " prefix makes a quote in Markdown and literal text in plain text, so one source
      // tests both modes.
      r.source = "> " + c.text + "\n";
      auto page = build_export_page(r, PageTheme::light);
      EXPECT_NE(page.find(c.kept), std::string::npos) << mode << ": " << c.text;
      // The count covers the whole page, so equal counts also require that the template holds no
      // selector of its own.
      auto selectors = [](std::string_view text) {
        std::size_t n = 0;
        for_each_code_point(text, [&](char32_t c) {
          // The two ranges are the 16 standard selectors and the 240 of the supplement; the bool
          // adds 1 or 0.
          n += (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF);
          // Returning true keeps the walk going to the end of the text.
          return true;
        });
        return n;
      };
      EXPECT_EQ(selectors(page), selectors(c.kept)) << mode << ": " << c.text;
    }
  }
}

TEST(ExportPage, CodeFontsThatMayReachTheStyleElement) {
  const std::string fallback(kFallbackCodeFont);
  struct Case {
    std::optional<std::string> given;
    std::string value;
  };
  // Every accepted value gets ", monospace" appended, even one that already ends in monospace;
  // anything rejected, and an absent font, gives the fallback.
  const Case cases[] = {
      {std::nullopt, fallback},
      {"  Fira Code  ", "Fira Code, monospace"},
      {"\"JetBrains Mono\", monospace", "\"JetBrains Mono\", monospace, monospace"},
      {"'Source Code Pro', Menlo", "'Source Code Pro', Menlo, monospace"},
      {"\u00a0\u2003Iosevka\u3000", "Iosevka, monospace"},                  // Unicode spaces trimmed
      {"\u601d\u6e90\u9ed1\u4f53", "\u601d\u6e90\u9ed1\u4f53, monospace"},  // non-Latin letters
      {"Font_2-x.y", "Font_2-x.y, monospace"},
      {"Fira\u2167", "Fira\u2167, monospace"},  // a letter number
      {"Mono; color: red", fallback},
      {"Mono } body {", fallback},
      {"url(x)", fallback},
      {"a/b", fallback},
      {"a\\b", fallback},
      {"</style>", fallback},
      {"\"unclosed", fallback},
      {"\"a\" \"b", fallback},  // three double quotes
      {"it's", fallback},
      {"   ", fallback},
      {"", fallback},
      {"Tab\tinside", fallback},
      {std::string(300, 'a'), std::string(300, 'a') + ", monospace"},
      {std::string(301, 'a'), fallback},
      {"  " + std::string(300, 'a') + "  ", std::string(300, 'a') + ", monospace"},  // counted after trimming
  };
  // value_or labels a failing absent case as "(absent)".
  for (const auto& c : cases) EXPECT_EQ(sanitize_code_font(c.given), c.value) << c.given.value_or("(absent)");
  // The fallback's length is pinned, so any change to it shows up here.
  EXPECT_EQ(fallback.size(), 70u);
}

TEST(ExportPage, TheCodeFontLandsInTheCustomProperty) {
  ExportRequest r;
  // The value would close the :root rule and open a body rule if it were copied in.
  r.code_font = "Mono; } body { color: red";
  auto page = build_export_page(r, PageTheme::light);
  // The rejected value gives way to the fallback, and body follows the property's own rule
  // directly, so no injected text lies between them.
  EXPECT_NE(page.find(":root { --code-font: " + std::string(kFallbackCodeFont) + "; }\nbody {"), std::string::npos);
}

}  // namespace
}  // namespace quorlix::exporting
