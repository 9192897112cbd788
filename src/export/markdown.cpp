#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>

#include "export/export.h"

namespace quorlix::exporting {

namespace {

// Tables, footnotes, strikethrough and task lists; raw HTML written as it stands (no tag
// filter, no autolinks); alignment as a text-align style on the cells.
constexpr int kMarkdownOptions = CMARK_OPT_UNSAFE | CMARK_OPT_FOOTNOTES | CMARK_OPT_TABLE_PREFER_STYLE_ATTRIBUTES;
constexpr const char* kExtensions[] = {"table", "strikethrough", "tasklist"};

struct NodeFree {
  void operator()(cmark_node* n) const { cmark_node_free(n); }
};
struct ParserFree {
  void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
struct IterFree {
  void operator()(cmark_iter* i) const { cmark_iter_free(i); }
};
struct CharFree {
  void operator()(char* p) const { cmark_get_default_mem_allocator()->free(p); }
};

// The extension registry is process-wide and filled once.
void register_extensions() {
  static std::once_flag once;
  std::call_once(once, [] { cmark_gfm_core_extensions_ensure_registered(); });
}

// A marker that no document can contain: 128 random bits, fresh for every page.
std::string fresh_marker() {
  std::random_device random;
  char text[64];
  std::snprintf(text, sizeof text, "<!--quorlix-colgroup-%08x%08x%08x%08x-", random(), random(), random(), random());
  return text;
}

}  // namespace

std::string column_group(std::span<const double> widths, std::size_t columns) {
  if (widths.size() != columns || widths.empty()) return {};
  double sum = 0;
  for (double w : widths) {
    if (!std::isfinite(w) || w <= 0) return {};
    sum += w;
  }
  std::string out = R"(<colgroup class="quorlix-widths">)";
  for (double w : widths) {
    char percent[64];
    std::snprintf(percent, sizeof percent, "%.2f", w / sum * 100);
    out += R"(<col style="width: )";
    out += percent;
    out += R"(%">)";
  }
  out += "</colgroup>";
  return out;
}

std::string render_markdown(std::string_view source, const TableWidths& widths) {
  register_extensions();
  std::unique_ptr<cmark_parser, ParserFree> parser(cmark_parser_new(kMarkdownOptions));
  for (const char* name : kExtensions)
    if (auto* extension = cmark_find_syntax_extension(name)) cmark_parser_attach_syntax_extension(parser.get(), extension);
  cmark_parser_feed(parser.get(), source.data(), source.size());
  std::unique_ptr<cmark_node, NodeFree> document(cmark_parser_finish(parser.get()));

  // The renderer writes a table's opening tag itself, so a column group cannot be added as a
  // node of the table. Instead each table that gets one is preceded by a raw HTML block holding
  // a unique marker; the renderer writes it on a line of its own right before "<table>", and
  // the pair is replaced by the opening tag and the column group.
  std::vector<cmark_node*> tables;
  {
    std::unique_ptr<cmark_iter, IterFree> it(cmark_iter_new(document.get()));
    for (auto event = cmark_iter_next(it.get()); event != CMARK_EVENT_DONE; event = cmark_iter_next(it.get())) {
      auto* node = cmark_iter_get_node(it.get());
      if (event == CMARK_EVENT_ENTER && std::strcmp(cmark_node_get_type_string(node), "table") == 0) tables.push_back(node);
    }
  }
  std::string marker;
  std::vector<std::pair<std::string, std::string>> replacements;  // marker line -> column group
  for (std::size_t n = 0; n < tables.size() && n < widths.size(); ++n) {
    if (!widths[n]) continue;
    auto group = column_group(*widths[n], cmark_gfm_extensions_get_table_columns(tables[n]));
    if (group.empty()) continue;
    if (marker.empty()) marker = fresh_marker();
    std::string line = marker + std::to_string(n) + "-->";
    auto* block = cmark_node_new(CMARK_NODE_HTML_BLOCK);
    cmark_node_set_literal(block, line.c_str());
    cmark_node_insert_before(tables[n], block);
    replacements.emplace_back(std::move(line), std::move(group));
  }

  std::unique_ptr<char, CharFree> html(
      cmark_render_html(document.get(), kMarkdownOptions, cmark_parser_get_syntax_extensions(parser.get())));
  std::string_view rendered = html ? std::string_view(html.get()) : std::string_view();
  if (replacements.empty()) return std::string(rendered);
  // The markers come out in document order: one pass puts every column group in.
  std::string out;
  out.reserve(rendered.size() + replacements.size() * 96);
  std::size_t from = 0;
  for (const auto& [line, group] : replacements) {
    std::string marked = line + "\n<table>";
    auto at = rendered.find(marked, from);
    if (at == std::string_view::npos) continue;
    out.append(rendered.substr(from, at - from));
    out += "<table>";
    out += group;
    from = at + marked.size();
  }
  out.append(rendered.substr(from));
  return out;
}

}  // namespace quorlix::exporting
