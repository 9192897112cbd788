// The document commands (open_file, get_line_range, release_document, read_document) over the
// registry of open documents, and the reply members and events they share with saving.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands/command_table.h"
#include "fileio/background_index.h"
#include "fileio/detached_document.h"
#include "fileio/document_registry.h"
#include "fileio/encoding.h"

namespace quorlix::commands {

void register_files(CommandTable& table);

// ---- Reply members of every reply that describes a file version.
void write_encoding(Json& reply, fileio::TextEncoding e);              // "encoding", "encodingId", "hasBom"
void write_line_ending(Json& reply, fileio::LineEnding e);             // "lineEnding"
void write_baseline(Json& reply, std::string_view stamp, bool lossy);  // "baseline": {stamp, lossy}
// The baseline of the version `document` maps; with "chain" (AppendChain::first) when the document
// took in appends to its file, so that a page at any version of those appends takes the newest.
void write_document_baseline(Json& reply, const fileio::OpenDocument& document, bool lossy);

// ---- Background indexing as every window sees it:
//   "line-index-progress" {path, linesIndexed, bytesScanned, totalBytes, percent}
//   "line-index-complete" {path, lineCount}
//   "line-index-complete" {path, lineCount: null, error}: the index ended without a count (the
//                         file was truncated under it, say); `error` says why
// `key` is the document's key. The sink holds an activity of the host until it is dropped, so
// the headless loop waits for the indexer. Each payload ends with the members of `extra`.
[[nodiscard]] fileio::IndexSink index_events(host::Host& host, std::string key, Json extra = Json::object());
// The same events for each of `keys`.
[[nodiscard]] fileio::IndexSink index_events(host::Host& host, std::vector<std::string> keys, Json extra);
// Starts the document's indexer with those events. False when no thread could be started: the
// page then hears "line-index-complete" without a count (fileio::kIndexNotStarted), posted to
// the main loop so that it follows the reply of the command that registered the document.
// `extra` as for index_events.
bool start_background_index(host::Host& host, std::string key, fileio::OpenDocument document, Json extra = Json::object());
// How a save asks for the indexing of a document it registered again.
[[nodiscard]] fileio::Reindex reindex_with_events(host::Host& host);

// A registered document whose file grew by an append (a read found it Grown) moved to the grown
// version (fileio::take_in_growth), and the pages told, for each key moved, through the index
// events with three more members: "sizeBytes" (the new length), "baseline" (the grown version's,
// for the page's later saves, with its "chain") and "grownFrom" (the stamp the document had). One
// "line-index-progress" goes at once, before the reply of the command that noticed the growth,
// then the events of the indexer that goes on over the appended bytes. Growths taken on two
// threads may be told in either order, and a cancelled indexer's last events may come after the
// next growth's first: the page orders them by "sizeBytes" within a chain.
// `window` is the calling window, whose version `seen` is.
[[nodiscard]] Result<fileio::OpenDocument> take_growth(host::Host& host, fileio::Documents& documents, const std::string& key,
                                                       const std::string& window, const fileio::OpenDocument& seen);
// The registered document `window` reads under `key` as it is on disk now: `seen` itself, or the
// grown version when its file grew. Fails with the changed texts.
[[nodiscard]] Result<fileio::OpenDocument> current_version(host::Host& host, fileio::Documents& documents, const std::string& key,
                                                           const std::string& window, fileio::OpenDocument seen);

Result<Json> cmd_open_file(Invocation& inv);
Result<Json> cmd_get_line_range(Invocation& inv);
Result<Json> cmd_release_document(Invocation& inv);
Result<Json> cmd_read_document(Invocation& inv);

}  // namespace quorlix::commands
