/*
 * Each command here reads its arguments in the order listed and then fails with a fixed text
 * naming the command, so a missing or malformed argument is reported before that text. The values
 * read are not used further; the `(void)` casts keep the compiler from warning about unused
 * locals.
 */
#include "commands/file_commands.h"

#include "lib/state.h"

namespace quorlix::commands {

Result<Json> cmd_search_file(Invocation& inv) {
  QX_TRY(path, inv.args.text("path"));
  (void)path;
  QX_TRY(query, inv.args.text("query"));
  (void)query;
  QX_TRY(options, inv.args.value("options"));
  (void)options;
  QX_TRY(startOffset, inv.args.unsigned64("startOffset"));
  (void)startOffset;
  QX_TRY(maxMatches, inv.args.unsigned64("maxMatches"));
  (void)maxMatches;
  // The identity reader accepts any JSON value as `resume` without checking its fields, so only
  // its presence or absence is judged here.
  QX_TRY(resume, inv.args.optional_record<Json>("resume", [](const Json& j) -> Result<Json> { return j; }));
  (void)resume;
  return std::unexpected(std::string("search_file is not implemented yet"));
}

Result<Json> cmd_replace_in_buffer(Invocation& inv) {
  QX_TRY(content, inv.args.text("content"));
  (void)content;
  QX_TRY(query, inv.args.text("query"));
  (void)query;
  QX_TRY(options, inv.args.value("options"));
  (void)options;
  QX_TRY(replacement, inv.args.text("replacement"));
  (void)replacement;
  QX_TRY(startAt, inv.args.unsigned64("startAt"));
  (void)startAt;
  QX_TRY(replaceAll, inv.args.flag("replaceAll"));
  (void)replaceAll;
  return std::unexpected(std::string("replace_in_buffer is not implemented yet"));
}

Result<Json> cmd_resolve_open_path(Invocation& inv) {
  QX_TRY(input, inv.args.text("input"));
  (void)input;
  return std::unexpected(std::string("resolve_open_path is not implemented yet"));
}

Result<Json> cmd_complete_path(Invocation& inv) {
  QX_TRY(input, inv.args.text("input"));
  (void)input;
  return std::unexpected(std::string("complete_path is not implemented yet"));
}

}  // namespace quorlix::commands
