#include "commands/export.h"

#include <memory>
#include <vector>

#include "export/export.h"
#include "fileio/document_registry.h"

namespace quorlix::commands {

namespace {

// Exports render in a hidden web view; a host without a display (the headless harness) has none.
constexpr std::string_view kNoDisplay = "export needs a display: this host has no web view to render in";

// One item per table: null for none, else its widths, each a JSON number.
Result<exporting::TableWidths> read_table_widths(const Json& value) {
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  exporting::TableWidths widths;
  widths.reserve(value.size());
  for (const auto& item : value) {
    if (item.is_null()) {
      widths.emplace_back();
      continue;
    }
    if (!item.is_array()) return std::unexpected(invalid_type(item, "a sequence"));
    std::vector<double> columns;
    columns.reserve(item.size());
    for (const auto& width : item) {
      auto number = json_number(width, "f64");
      if (!number) return std::unexpected(number.error());
      columns.push_back(*number);
    }
    widths.emplace_back(std::move(columns));
  }
  return widths;
}

}  // namespace

Result<Json> cmd_export_document(Invocation& inv) {
  exporting::ExportRequest request;
  QX_TRY(source, inv.args.text("source"));
  request.source = std::move(source);
  QX_TRY(title, inv.args.text("title"));
  request.title = std::move(title);
  QX_TRY(mode, inv.args.text("mode"));
  request.mode = std::move(mode);
  QX_TRY(format, inv.args.text("format"));
  request.format = std::move(format);
  QX_TRY(out_path, inv.args.path("outPath"));
  request.out_path = std::move(out_path);
  QX_TRY(code_font, inv.args.optional_text("codeFont"));
  request.code_font = std::move(code_font);
  QX_TRY(locale, inv.args.optional_text("locale"));
  request.locale = std::move(locale);
  QX_TRY(table_widths, inv.args.optional_record<exporting::TableWidths>("tableWidths", read_table_widths));
  request.table_widths = table_widths ? std::move(*table_widths) : exporting::TableWidths{};
  QX_TRY(document_path, inv.args.optional_record<std::string>("documentPath", json_path));
  request.document_path = std::move(document_path);

  if (!inv.host.export_views()) return std::unexpected(std::string(kNoDisplay));
  // The documents that map the file the export replaces: where it is written in place (a file
  // with other hard links keeps its inode), their version is gone by this program's own hand.
  std::vector<std::shared_ptr<const fileio::MappedFile>> mapping;
  if (auto id = fileio::identity_of_path(request.out_path); id) {
    if (auto state = inv.host.state<fileio::Documents>()) {
      if (auto documents = fileio::lock_documents(*state)) mapping = (*documents)->maps_of_file(*id);
    }
  }
  auto exported = exporting::run_export(inv.host, request);
  for (const auto& file : mapping)
    if (!file->check_unchanged() || file->path_names_another_file()) file->note_overwritten_by_export();
  if (!exported) return std::unexpected(exported.error());
  return Json(nullptr);
}

// An export holds its thread while the view loads, prints or captures (up to a minute a step,
// and a page's images may never come): beside the searches, never on a worker a save waits for.
void register_export(CommandTable& table) { table.add("export_document", RunKind::LongTask, cmd_export_document); }

}  // namespace quorlix::commands
