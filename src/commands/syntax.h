// Command bodies of language detection and highlighting, as the dispatcher calls them, with
// the readers and writers of their arguments and replies.
#pragma once

#include "commands/command_table.h"
#include "langdetect/langdetect.h"
#include "syntax/registry.h"

namespace quorlix::commands {

void register_syntax(CommandTable& table);

Result<Json> cmd_detect_language(Invocation& inv);
Result<Json> cmd_get_syntax_highlights(Invocation& inv);
Result<Json> cmd_apply_syntax_edit(Invocation& inv);
Result<Json> cmd_forget_syntax_state(Invocation& inv);
Result<Json> cmd_settle_syntax_highlights(Invocation& inv);

// {language, confidence, candidates: [{language, confidence}]}, confidences as shortest floats.
[[nodiscard]] Json detection_json(const langdetect::LanguageDetection& detection);
// {supported, language, tokens: [{startByte, endByte, capture}], changedRange}.
[[nodiscard]] Json highlight_response_json(const syntax::HighlightResponse& response);
// An object with the edit's camelCase keys, or an array of its numbers in field order; errors
// are bare causes ("missing field `newEndCol`", "invalid length 8, expected struct SyntaxEdit
// with 9 elements", ...).
[[nodiscard]] Result<syntax::SyntaxEdit> parse_syntax_edit(const Json& value);

}  // namespace quorlix::commands
