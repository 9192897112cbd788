// The registry side of replacing a file: taking the file's open documents out of the registry
// and stopping their indexing, waiting until nobody else reads the old memory map, and then
// putting them back (the save gave up) or registering the saved file.
//
// Every operation but reopen_document and start_index_requests runs with the documents lock
// held by the caller, from the detach to the end of the restore or re-registration, so other
// commands see a file's documents as they were or as they end, never detached. Index locks are
// taken inside the documents lock. Indexing threads are started only after the caller has
// released the documents lock (start_index_requests).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "fileio/document_registry.h"
#include "fileio/encoding.h"
#include "fileio/line_index.h"

namespace quorlix::fileio {

// One registry entry taken out while its file is replaced.
struct DetachedDocument {
  std::string key;
  std::shared_ptr<OpenDocument> document;
  // The old map once the wait is over: nobody reads it any more, and it is unmapped when the
  // list is dropped, which callers do after releasing the documents lock (unmapping gigabytes
  // takes a while).
  std::shared_ptr<const MappedFile> released_map;
};

// A document the caller starts a background indexer for once the documents lock is released.
struct IndexRequest {
  std::string key;
  OpenDocument document;
};

// Other keys naming the file (in the order they were registered), then `path` itself when it is
// a key; each is removed and its cancel flag set, so that its indexer stops before its next
// slice. A file `written_in_place` changes under every document that maps it, whatever name it
// was opened by (another hard link of it): those documents are taken out too. Only the keys of
// the file are looked at (document_registry.h), whatever else is open.
[[nodiscard]] std::vector<DetachedDocument> detach_file_documents(DocumentMap& map, const std::string& path, bool written_in_place = false);

enum class MapRelease { Released, TimedOut };

struct MapReleaseWait {
  std::chrono::nanoseconds limit = std::chrono::seconds(5);
  std::chrono::nanoseconds poll = std::chrono::milliseconds(2);
};

// Sleeps in `poll` steps, at most `limit`, until the detached entries are the only holders of
// their maps (and of their records). On release every detached document lets go of its map at
// once (kept in `released_map` until the list is dropped); keys, encodings and index states stay
// for restore_from_disk.
[[nodiscard]] MapRelease wait_for_map_release(std::vector<DetachedDocument>& detached, const MapReleaseWait& wait = {});

// After a timeout: each document back under its key over its old map, with its complete index
// copied or its first lines indexed again. Gives the indexers to start.
[[nodiscard]] std::vector<IndexRequest> restore_after_timeout(DocumentMap& map, const std::vector<DetachedDocument>& detached);

// After a refusal or a failed rename: each key mapped afresh from the file on disk, reusing a
// complete index when the length still matches. A key that cannot be mapped stays out.
[[nodiscard]] std::vector<IndexRequest> restore_from_disk(DocumentMap& map, const std::vector<DetachedDocument>& detached);

struct Reopened {
  OpenDocument document;
  bool needs_indexing = false;
};
// A new document over a fresh map of `path`: `previous` kept as its complete index when its end
// equals the new length, else its first lines indexed as opening indexes them (kFirstLines of
// them, within kFirstLinesHead bytes). The encoding is used unchanged.
// Fails with the system's error text (callers do not show it).
[[nodiscard]] Result<Reopened> reopen_document(const std::string& path, TextEncoding encoding, std::optional<LineIndex> previous);

// After a whole-file replacement: nothing when nothing was detached (a save does not open a
// file); else one new document under `path` and every other detached key. Gives at most one
// indexer, for `path`. When the file cannot be mapped nothing is registered.
[[nodiscard]] std::optional<IndexRequest> register_saved_file(DocumentMap& map, const std::string& path, TextEncoding encoding,
                                                              const std::vector<DetachedDocument>& detached);

// Starts the background indexing of a document a save registered: the program's indexer with
// the sink its windows listen to (the command layer supplies it). Called once per request.
using Reindex = std::function<void(std::string key, OpenDocument document)>;

// Call without the documents lock.
void start_index_requests(const Reindex& reindex, std::vector<IndexRequest> requests);

}  // namespace quorlix::fileio
