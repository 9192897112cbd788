// The thread that indexes the rest of a large document in chunks, publishing each chunk under
// the document's index lock and reporting to its sink how far it got: a progress report after
// every chunk but the last, then one report that the index is complete.
// It reads the file by positional reads on the descriptor the document's map was made from, not
// through the map, so the index always describes the mapped version (see mapped_file.h for why
// reads rather than the map).
// It stops quietly when the document's cancel flag is set (a reopen, a release, a save), noticing
// it within about 1 MiB of work: whoever set it has the document's next index under way or no
// longer wants one. Stopped by anything else (the file truncated under its map or rewritten while
// it was read, memory running out), it reports that it ended without a count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fileio/line_index.h"
#include "fileio/open_document.h"

namespace quorlix::fileio {

// A large file makes about 20 chunks (at most about 20 progress reports); a small one, one chunk.
inline constexpr std::uint64_t kIndexChunksPerFile = 20;
inline constexpr std::uint64_t kMinIndexChunk = 1'048'576;
// A chunk is scanned in slices of this size, each taken whole by one thread. The cancel flag is
// read before every read of a slice, so a save never waits on more than the reads under way.
inline constexpr std::uint64_t kCancelCheckBytes = 1'048'576;
// The bytes are read through the file's descriptor (never the map) in reads of this size into
// one buffer per scanning thread: small enough to stay in the core's cache from the read to the
// scan, even so that UTF-16 reads start on units, and a whole number of them makes a slice.
inline constexpr std::size_t kIndexReadBytes = 128 * 1024;

// max(length / 20, 1 MiB), rounded up to even so that UTF-16 chunks start on unit boundaries.
[[nodiscard]] std::uint64_t background_chunk_size(std::uint64_t length);

// Under the index lock: nothing when cancelled (the starts are dropped); otherwise the first
// chunk replaces the initial index, later ones are appended, `end` becomes chunk_end, the last
// one applies the final-LF rule and marks the index complete. Gives total_lines.
// A chunk arrives as one or more runs of starts, in order.
std::optional<std::uint64_t> publish_index_chunk(const OpenDocument& document, bool first, std::vector<LineChunk> runs,
                                                 std::uint64_t chunk_end, bool last);

// A chunk is scanned by up to this many threads side by side (the indexing thread and helpers
// that serve it until the index ends), never more than the cores at hand.
inline constexpr unsigned kMaxIndexScanThreads = 8;
[[nodiscard]] unsigned index_scan_threads();

// How far an indexer got, after one chunk.
struct IndexProgress {
  std::uint64_t lines_indexed = 0;
  std::uint64_t bytes_scanned = 0;
  std::uint64_t total_bytes = 0;
  float percent = 0;  // bytes_scanned / total_bytes * 100, in single precision
};

// Where an indexer reports, on its own thread; any member may be empty. An indexer ends with one
// call of `complete` or of `stopped`, or, when cancelled, with neither; nothing comes after.
struct IndexSink {
  std::function<void(const IndexProgress& progress)> progress;
  std::function<void(std::uint64_t line_count)> complete;
  // The index ended without a count: `reason` is the text to show (truncated_text for a file
  // shortened under the map, kIndexPoisoned, kIndexOutOfMemory).
  std::function<void(const std::string& reason)> stopped;
};

// Why an indexer stopped when memory ran out.
inline constexpr const char* kIndexOutOfMemory = "there was not enough memory to count the lines of the whole file";
// Why there is no indexer when no thread could be started for one.
inline constexpr const char* kIndexNotStarted = "the system allows no more threads, so the lines of the whole file could not be counted";

// Where an indexer begins: at the start (its first chunk replaces the first lines opening
// indexed), or where the document's index ends (a document that grew: the index is extended
// over the appended bytes only, every line before keeping its number).
enum class IndexFrom { Start, IndexEnd };

// Indexes the whole document on the calling thread. Lets std::bad_alloc through, having reported
// nothing for it.
void run_background_index(const OpenDocument& document, const IndexSink& sink, IndexFrom from = IndexFrom::Start);

// Starts one detached thread for run_background_index, holding its own copy of the document
// and the sink; the sink is released last, after the document copy, so whatever it keeps
// alive outlasts the thread's hold on the map. Call without the documents lock. False when no
// thread could be started: the document stays usable through the line seek, since its index
// is incomplete.
bool spawn_background_index(OpenDocument document, IndexSink sink, IndexFrom from = IndexFrom::Start);

}  // namespace quorlix::fileio
