/*
 * Implements the syntax commands. Each one reads its arguments from the invocation through QX_TRY,
 * then calls into langdetect or the syntax registry, and turns the outcome into the JSON reply.
 * Language detection uses no shared state. Highlighting, editing and forgetting all act on the
 * SyntaxRegistry stored as state under "registry", passing the document path to it.
 */
#include "commands/syntax_commands.h"

#include "core/utf8.h"
#include "langdetect/langdetect.h"
#include "syntax/registry.h"

namespace quorlix::commands {

Result<Json> cmd_detect_language(Invocation& inv) {
  QX_TRY(path, inv.args.text("path"));
  QX_TRY(override_, inv.args.optional_text("override"));
  // The page's choice is taken as given, any text (the empty one too).
  if (override_) return langdetect::to_json(langdetect::chosen_language(*override_));
  // The name alone decides: no file content is read here.
  const auto name = langdetect::file_name_component(path).value_or(utf8_lossy(path));
  // When no file-name component can be taken from the path, the whole path, converted lossily to
  // UTF-8, is matched instead.
  return langdetect::to_json(langdetect::detect_file_language(name, std::nullopt));
}

Result<Json> cmd_get_syntax_highlights(Invocation& inv) {
  QX_TRY(registry, inv.state<syntax::SyntaxRegistry>("registry"));
  QX_TRY(path, inv.args.text("path"));
  QX_TRY(source, inv.args.text("source"));
  // Both bounds are optional and pass through unchecked; an absent one reaches highlight_document
  // as empty.
  QX_TRY(startByte, inv.args.optional_unsigned64("startByte"));
  QX_TRY(endByte, inv.args.optional_unsigned64("endByte"));
  QX_TRY(languageOverride, inv.args.optional_text("languageOverride"));
  QX_TRY(response, syntax::highlight_document(*registry, path, source, startByte, endByte, languageOverride));
  return syntax::highlight_response_json(response);
}

Result<Json> cmd_apply_syntax_edit(Invocation& inv) {
  QX_TRY(registry, inv.state<syntax::SyntaxRegistry>("registry"));
  QX_TRY(path, inv.args.text("path"));
  QX_TRY(newSource, inv.args.text("newSource"));
  QX_TRY(edit, inv.args.record<syntax::SyntaxEdit>("edit", syntax::parse_syntax_edit));
  QX_TRY(response, syntax::apply_syntax_edit(*registry, path, newSource, edit));
  return syntax::highlight_response_json(response);
}

Result<Json> cmd_forget_syntax_state(Invocation& inv) {
  QX_TRY(registry, inv.state<syntax::SyntaxRegistry>("registry"));
  QX_TRY(path, inv.args.text("path"));
  auto forgotten = syntax::forget_syntax_state(*registry, path);
  if (!forgotten) return std::unexpected(forgotten.error());
  return Json(nullptr);
}

}  // namespace quorlix::commands
