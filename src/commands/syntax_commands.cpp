#include "commands/syntax_commands.h"

#include "syntax/registry.h"

namespace quorlix::commands {

Result<Json> cmd_detect_language(Invocation& inv) {
  QX_TRY(path, inv.args.text("path"));
  (void)path;
  QX_TRY(override_, inv.args.optional_text("override"));
  (void)override_;
  return std::unexpected(std::string("detect_language is not implemented yet"));
}

Result<Json> cmd_get_syntax_highlights(Invocation& inv) {
  QX_TRY(registry, inv.state<syntax::SyntaxRegistry>("registry"));
  (void)registry;
  QX_TRY(path, inv.args.text("path"));
  (void)path;
  QX_TRY(source, inv.args.text("source"));
  (void)source;
  QX_TRY(startByte, inv.args.optional_unsigned64("startByte"));
  (void)startByte;
  QX_TRY(endByte, inv.args.optional_unsigned64("endByte"));
  (void)endByte;
  QX_TRY(languageOverride, inv.args.optional_text("languageOverride"));
  (void)languageOverride;
  return std::unexpected(std::string("get_syntax_highlights is not implemented yet"));
}

Result<Json> cmd_apply_syntax_edit(Invocation& inv) {
  QX_TRY(registry, inv.state<syntax::SyntaxRegistry>("registry"));
  (void)registry;
  QX_TRY(path, inv.args.text("path"));
  (void)path;
  QX_TRY(newSource, inv.args.text("newSource"));
  (void)newSource;
  QX_TRY(edit, inv.args.value("edit"));
  (void)edit;
  return std::unexpected(std::string("apply_syntax_edit is not implemented yet"));
}

Result<Json> cmd_forget_syntax_state(Invocation& inv) {
  QX_TRY(registry, inv.state<syntax::SyntaxRegistry>("registry"));
  (void)registry;
  QX_TRY(path, inv.args.text("path"));
  (void)path;
  return std::unexpected(std::string("forget_syntax_state is not implemented yet"));
}

}  // namespace quorlix::commands
