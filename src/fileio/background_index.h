// File: background_index.h
// The thread that indexes the rest of a large document in chunks, publishing each chunk under
// the document's index lock and telling every window how far it got:
//   "line-index-progress" {path, linesIndexed, bytesScanned, totalBytes, percent}
//   "line-index-complete" {path, lineCount}
// It stops quietly when the document's cancel flag is set (a reopen, a release, a save), noticing
// it within about 1 MiB of work, and when the file is truncated under its map.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fileio/line_index.h"
#include "fileio/shared_index.h"

namespace quorlix::host {
class Host;
}

namespace quorlix::fileio {

// A large file makes about 20 chunks (at most about 20 progress events); a small one, one chunk.
inline constexpr std::uint64_t kIndexChunksPerFile = 20;
inline constexpr std::uint64_t kMinIndexChunk = 1'048'576;
// The cancel flag is read between slices of this size, so a save never waits on a whole chunk.
inline constexpr std::uint64_t kCancelCheckBytes = 1'048'576;

// max(length / 20, 1 MiB), rounded up to even so that UTF-16 chunks start on unit boundaries.
[[nodiscard]] std::uint64_t background_chunk_size(std::uint64_t length);

// Under the index lock: nothing when cancelled (the starts are dropped); otherwise the first
// chunk replaces the initial index, later ones are appended, `end` becomes chunk_end, the last
// one applies the final-LF rule and marks the index complete. Gives total_lines.
// A chunk arrives as one or more runs of starts, in order.
std::optional<std::uint64_t> publish_index_chunk(const SharedIndex& document, bool first, std::vector<LineChunk> runs,
                                                 std::uint64_t chunk_end, bool last);

// A chunk is scanned by up to this many threads side by side (the indexing thread and scoped
// helpers that end with the chunk), never more than the cores at hand.
inline constexpr unsigned kMaxIndexScanThreads = 4;
[[nodiscard]] unsigned index_scan_threads();

using IndexEventSink = std::function<void(std::string_view event, Json payload)>;

// Indexes the whole document on the calling thread, naming `key` in its events.
void run_background_index(const SharedIndex& document, const std::string& key, const IndexEventSink& emit);

// Starts one detached thread for run_background_index, holding its own copy of the document
// and an activity token of the host; events go to every window. Call without the documents
// lock. False when no thread could be started: the document stays usable through the line
// seek, since its index is incomplete.
bool spawn_background_index(host::Host& host, std::string key, SharedIndex document);

}  // namespace quorlix::fileio
