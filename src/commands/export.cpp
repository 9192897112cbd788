#include "commands/export.h"

namespace quorlix::commands {

Result<Json> cmd_export_document(Invocation& inv) {
  QX_TRY(source, inv.args.text("source"));
  (void)source;
  QX_TRY(title, inv.args.text("title"));
  (void)title;
  QX_TRY(mode, inv.args.text("mode"));
  (void)mode;
  QX_TRY(format, inv.args.text("format"));
  (void)format;
  QX_TRY(outPath, inv.args.path("outPath"));
  (void)outPath;
  QX_TRY(codeFont, inv.args.optional_text("codeFont"));
  (void)codeFont;
  QX_TRY(locale, inv.args.optional_text("locale"));
  (void)locale;
  QX_TRY(tableWidths, inv.args.optional_record<Json>("tableWidths", [](const Json& j) -> Result<Json> { return j; }));
  (void)tableWidths;
  return std::unexpected(std::string("export_document is not implemented yet"));
}

void register_export(CommandTable& table) { table.add("export_document", RunKind::Task, cmd_export_document); }

}  // namespace quorlix::commands
