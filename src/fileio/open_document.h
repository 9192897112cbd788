// One open document: its mapped file, its line index and the checkpoints of the line seek.
//
// An OpenDocument is a bundle of shared parts; copying it shares them all. Whoever reads a
// document's bytes holds a copy for the time of the read (the registry entry, a background
// indexer, a command reading lines), so `file.use_count()` counts the holders of its map: the
// registry's entries count once per distinct OpenDocument object they point at.
//
// Locks, in this order: the documents lock (the registry, document_registry.h), then a
// document's checkpoint lock, then its index lock. Nothing takes the checkpoint lock while
// holding the index lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/poison_lock.h"
#include "core/result.h"
#include "fileio/encoding.h"
#include "fileio/line_index.h"
#include "fileio/line_seek.h"
#include "fileio/mapped_file.h"

namespace quorlix::fileio {

// The page has always been told these texts; they keep the type's old name.
inline constexpr const char* kIndexPoisoned = "SharedIndex mutex poisoned";
inline constexpr const char* kCheckpointsPoisoned = "SharedIndex checkpoints mutex poisoned";

struct IndexState {
  LineIndex index;
  bool complete = false;  // index covers the whole file
};

// The versions a document grew from, each found to be an append of the one before when it was
// taken in: all of one file (the document's), their lengths rising from `first_size` to the
// document's own, their times within [earliest, latest] (a writer may set a time back). A page
// that has not yet heard of the latest growths still names one of them, however many there were;
// what identifies such a version is its file, a length between the first and the document's, and
// a time within the chain's. The same few bytes however long the chain: nothing per growth.
// The pages tell the chains of one path apart by the stamp of the version each started from:
// they hear of the growths of every chain of the path, in an order two threads may swap.
struct AppendChain {
  std::uint64_t first_size = 0;
  std::optional<FileTime> earliest;  // absent when no version had a valid time
  std::optional<FileTime> latest;
  bool untimed = false;  // some version had no valid time
  std::string first;     // stamp_text of the version the chain started from
};
// The chain of a document over `file` that grew from `seen` (a version of the same file), itself
// grown from `chain` when given.
[[nodiscard]] AppendChain extend_chain(const std::optional<AppendChain>& chain, const FileStamp& seen);

struct OpenDocument {
  std::shared_ptr<const MappedFile> file;
  std::shared_ptr<PoisonLock<IndexState>> state;                     // the index lock
  std::shared_ptr<std::atomic<bool>> cancel;                         // once true, background indexing stops
  std::shared_ptr<PoisonLock<std::optional<LineSeek>>> checkpoints;  // the checkpoint lock; empty at creation
  TextEncoding encoding = TextEncoding::Utf8;
  // The versions this document grew from by appends; none when it maps the version it opened.
  std::optional<AppendChain> grown_from;
};

// Whether `stamp` (a stamp text) names the version `document` maps or one it grew from.
[[nodiscard]] bool names_version_of(const OpenDocument& document, const std::string& stamp);

// A new document over `file`: its own index state, a clear cancel flag, no checkpoints.
[[nodiscard]] OpenDocument new_open_document(std::shared_ptr<const MappedFile> file, TextEncoding encoding, LineIndex index, bool complete);

struct IndexStatus {
  std::uint64_t total_lines = 0;
  bool complete = false;
};
// Read together under the index lock. Fail with kIndexPoisoned.
[[nodiscard]] Result<IndexStatus> index_status(const OpenDocument& document);
[[nodiscard]] Result<bool> index_is_complete(const OpenDocument& document);
// A full copy of the index when it is complete, else nothing.
[[nodiscard]] Result<std::optional<LineIndex>> clone_complete_index(const OpenDocument& document);
// Sets the cancel flag (a sequentially consistent exchange); gives its previous value.
bool cancel_document(const OpenDocument& document);

}  // namespace quorlix::fileio
