// The document commands (open_file, get_line_range, release_document, read_document) over the
// registry of open documents, and the reply members and events they share with saving.
#pragma once

#include <string>
#include <string_view>

#include "commands/command_table.h"
#include "fileio/background_index.h"
#include "fileio/detached_document.h"
#include "fileio/encoding.h"

namespace quorlix::commands {

void register_files(CommandTable& table);

// ---- Reply members of every reply that describes a file version.
void write_encoding(Json& reply, fileio::TextEncoding e);              // "encoding", "encodingId", "hasBom"
void write_line_ending(Json& reply, fileio::LineEnding e);             // "lineEnding"
void write_baseline(Json& reply, std::string_view stamp, bool lossy);  // "baseline": {stamp, lossy}

// ---- Background indexing as every window sees it:
//   "line-index-progress" {path, linesIndexed, bytesScanned, totalBytes, percent}
//   "line-index-complete" {path, lineCount}
//   "line-index-complete" {path, lineCount: null, error}: the index ended without a count (the
//                         file was truncated under it, say); `error` says why
// `key` is the document's key. The sink holds an activity of the host until it is dropped, so
// the headless loop waits for the indexer.
[[nodiscard]] fileio::IndexSink index_events(host::Host& host, std::string key);
// Starts the document's indexer with those events. False when no thread could be started: the
// page then hears "line-index-complete" without a count (fileio::kIndexNotStarted), posted to
// the main loop so that it follows the reply of the command that registered the document.
bool start_background_index(host::Host& host, std::string key, fileio::OpenDocument document);
// How a save asks for the indexing of a document it registered again.
[[nodiscard]] fileio::Reindex reindex_with_events(host::Host& host);

Result<Json> cmd_open_file(Invocation& inv);
Result<Json> cmd_get_line_range(Invocation& inv);
Result<Json> cmd_release_document(Invocation& inv);
Result<Json> cmd_read_document(Invocation& inv);

}  // namespace quorlix::commands
