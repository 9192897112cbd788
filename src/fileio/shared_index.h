// File: shared_index.h
// One open document (SharedIndex) and the registry of open documents in AppState.
//
// A SharedIndex is a bundle of shared parts; copying it shares them all. Whoever reads a
// document's bytes holds a copy for the time of the read (the registry entry, a background
// indexer, a command reading lines), so `file.use_count()` counts the holders of its map: the
// registry's entries count once per distinct SharedIndex object they point at.
//
// Locks, in this order: the documents lock (AppState), then a document's checkpoint lock, then
// its index lock. Nothing takes the checkpoint lock while holding the index lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fileio/encoding.h"
#include "fileio/line_index.h"
#include "fileio/line_seek.h"
#include "fileio/mapped_file.h"
#include "core/poison_lock.h"

namespace quorlix::fileio {

inline constexpr const char* kDocumentsPoisoned = "session state lock poisoned";
inline constexpr const char* kIndexPoisoned = "SharedIndex mutex poisoned";
inline constexpr const char* kCheckpointsPoisoned = "SharedIndex checkpoints mutex poisoned";

struct IndexState {
  LineIndex index;
  bool complete = false;  // index covers the whole file
};

struct SharedIndex {
  std::shared_ptr<const MappedFile> file;
  std::shared_ptr<PoisonLock<IndexState>> state;               // the index lock
  std::shared_ptr<std::atomic<bool>> cancel;                        // once true, background indexing stops
  std::shared_ptr<PoisonLock<std::optional<LineSeek>>> checkpoints;  // the checkpoint lock; empty at creation
  TextEncoding encoding = TextEncoding::Utf8;
};

// A new document over `file`: its own index state, a clear cancel flag, no checkpoints.
[[nodiscard]] SharedIndex new_shared_index(std::shared_ptr<const MappedFile> file, TextEncoding encoding, LineIndex index, bool complete);

struct IndexStatus {
  std::uint64_t total_lines = 0;
  bool complete = false;
};
// Read together under the index lock. Fail with kIndexPoisoned.
[[nodiscard]] std::expected<IndexStatus, std::string> index_status(const SharedIndex& document);
[[nodiscard]] std::expected<bool, std::string> index_is_complete(const SharedIndex& document);
// A full copy of the index when it is complete, else nothing.
[[nodiscard]] std::expected<std::optional<LineIndex>, std::string> clone_complete_index(const SharedIndex& document);
// Sets the cancel flag (a sequentially consistent exchange); gives its previous value.
bool cancel_document(const SharedIndex& document);

// ---- The registry: key (the path exactly as the page sent it) -> document.
using DocumentMap = std::unordered_map<std::string, std::shared_ptr<SharedIndex>>;
using Documents = PoisonLock<DocumentMap>;

// Fails with "session state lock poisoned" (the lock is released again).
[[nodiscard]] inline std::expected<Documents::Guard, std::string> lock_documents(Documents& documents) {
  return documents.lock(kDocumentsPoisoned);
}

// Byte-equal texts, or both resolve to equal canonical absolute paths (existing files only).
[[nodiscard]] bool same_file_path(const std::string& a, const std::string& b);

// Registry operations; the caller holds the documents lock.
[[nodiscard]] std::shared_ptr<SharedIndex> find_document(const DocumentMap& map, const std::string& key);
// Gives back the record it displaced under that key, if any.
std::shared_ptr<SharedIndex> insert_document(DocumentMap& map, const std::string& key, std::shared_ptr<SharedIndex> document);
std::shared_ptr<SharedIndex> remove_document(DocumentMap& map, const std::string& key);
// Every key equal to `path` or naming the same file.
[[nodiscard]] std::vector<std::string> keys_naming_file(const DocumentMap& map, const std::string& path);
// The keys that differ from `path` byte for byte but name the same file, in the map's order.
[[nodiscard]] std::vector<std::string> other_keys_naming_file(const DocumentMap& map, const std::string& path);
// (key, record) for each listed key that was present.
std::vector<std::pair<std::string, std::shared_ptr<SharedIndex>>> remove_keys(DocumentMap& map, const std::vector<std::string>& keys);

}  // namespace quorlix::fileio
