#include "fileio/save.h"

#include "fileio/partial_save.h"
#include "fileio/whole_save.h"

namespace quorlix::fileio {

Json save_outcome_json(const SaveOutcome& outcome) {
  Json reply = Json::object();
  reply["encoding"] = std::string(encoding_label(outcome.encoding));
  write_encoding_id(reply, outcome.encoding);
  reply["hasBom"] = has_bom(outcome.encoding);
  write_line_ending(reply, outcome.line_ending);
  reply["sizeBytes"] = outcome.size_bytes;
  if (outcome.window) {
    Json window = Json::object();
    window["regionLines"] = outcome.window->region_lines;
    window["lineCount"] = outcome.window->line_count ? Json(*outcome.window->line_count) : Json(nullptr);
    window["indexComplete"] = outcome.window->index_complete;
    reply["window"] = std::move(window);
  } else {
    reply["window"] = nullptr;
  }
  if (outcome.baseline_stamp)
    write_baseline(reply, *outcome.baseline_stamp, false);
  else
    reply["baseline"] = nullptr;
  return reply;
}

std::expected<SaveOutcome, std::string> save_document(SaveContext& context, const SaveRequest& request) {
  if (request.window) return save_window(context, request);
  return save_whole_file(context, request);
}

}  // namespace quorlix::fileio
