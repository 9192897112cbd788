#include "fileio/detached_document.h"

#include <algorithm>
#include <thread>
#include <unordered_map>

#include "fileio/document.h"
#include "fileio/mapped_file.h"

namespace quorlix::fileio {

namespace {

// A copy of the index or the first lines of the old map, found within its head as opening finds
// them; nothing when neither can be had (a poisoned index lock, or a file truncated under its map).
std::optional<FirstLines> index_for_old_map(const OpenDocument& document) {
  if (auto complete = clone_complete_index(document); complete && *complete) return FirstLines{std::move(**complete), true};
  if (!document.file) return std::nullopt;
  auto first = index_head_lines(*document.file, kFirstLines, document.encoding);
  if (!first) return std::nullopt;
  return std::move(*first);
}

std::optional<LineIndex> complete_index_of(const OpenDocument& document) {
  auto complete = clone_complete_index(document);
  if (!complete) return std::nullopt;
  return std::move(*complete);
}

// Whether anyone outside the detached list still holds a detached record or its map. Several
// keys may share one record, and the map is counted once per distinct record that holds it.
bool others_hold(const std::vector<DetachedDocument>& detached) {
  std::unordered_map<const OpenDocument*, long> entries_per_record;
  std::unordered_map<const MappedFile*, long> records_per_map;
  for (const auto& d : detached) {
    if (entries_per_record[d.document.get()]++ == 0 && d.document->file) ++records_per_map[d.document->file.get()];
  }
  for (const auto& d : detached) {
    if (d.document.use_count() > entries_per_record[d.document.get()]) return true;
    if (d.document->file && d.document->file.use_count() > records_per_map[d.document->file.get()]) return true;
  }
  return false;
}

}  // namespace

std::vector<DetachedDocument> detach_file_documents(DocumentMap& map, const std::string& path, bool written_in_place) {
  const auto now = identity_of_path(path);
  std::vector<std::string> keys;
  // Only the names of this file are looked at, so the resolving below costs the same however
  // many documents are open.
  for (const auto& key : keys_naming_file(map, path, now)) {
    if (key == path) continue;
    // Another spelling or a symbolic link names the saved file afterwards. A hard link of it
    // goes on naming the old file when the save renames a new one into place, so its document
    // stays; written in place, the file changes under every name.
    const bool maps_it = written_in_place && now && map.identity_under(key) == now;
    if (maps_it || same_file_path(key, path)) keys.push_back(key);
  }
  if (map.contains(path)) keys.push_back(path);
  std::vector<DetachedDocument> detached;
  for (auto& [key, document] : remove_keys(map, keys)) detached.push_back({std::move(key), std::move(document)});
  for (const auto& d : detached) cancel_document(*d.document);
  return detached;
}

MapRelease wait_for_map_release(std::vector<DetachedDocument>& detached, const MapReleaseWait& wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait.limit;
  while (others_hold(detached)) {
    if (std::chrono::steady_clock::now() >= deadline) return MapRelease::TimedOut;
    std::this_thread::sleep_for(wait.poll);
  }
  // Nobody else holds these records any more, so their maps can go now.
  for (auto& d : detached) d.released_map = std::move(d.document->file);
  return MapRelease::Released;
}

std::vector<IndexRequest> restore_after_timeout(DocumentMap& map, const std::vector<DetachedDocument>& detached) {
  std::vector<IndexRequest> requests;
  for (const auto& d : detached) {
    auto first = index_for_old_map(*d.document);
    if (!first) continue;
    auto document =
        std::make_shared<OpenDocument>(new_open_document(d.document->file, d.document->encoding, std::move(first->index), first->complete));
    if (!first->complete) requests.push_back({d.key, *document});
    insert_document(map, d.key, std::move(document));
  }
  return requests;
}

std::vector<IndexRequest> restore_from_disk(DocumentMap& map, const std::vector<DetachedDocument>& detached) {
  std::vector<IndexRequest> requests;
  for (const auto& d : detached) {
    auto reopened = reopen_document(d.key, d.document->encoding, complete_index_of(*d.document));
    if (!reopened) continue;
    auto document = std::make_shared<OpenDocument>(std::move(reopened->document));
    if (reopened->needs_indexing) requests.push_back({d.key, *document});
    insert_document(map, d.key, std::move(document));
  }
  return requests;
}

Result<Reopened> reopen_document(const std::string& path, TextEncoding encoding, std::optional<LineIndex> previous) {
  auto file = map_file(path);
  if (!file) return std::unexpected(file.error());
  const std::uint64_t length = (*file)->size();
  if (previous && previous->end == length)
    return Reopened{
        new_open_document(settle_descriptor(std::move(*file)), encoding, std::move(*previous), true),
        false};
  previous.reset();
  // As opening does: the first lines within the head, whatever the file's length; the rest is
  // the background index's.
  auto first = index_head_lines(**file, kFirstLines, encoding);
  if (!first) return std::unexpected(first.error());
  const bool complete = first->complete;
  return Reopened{new_open_document(settle_descriptor(std::move(*file)), encoding,
                                    std::move(first->index), complete),
                  !complete};
}

std::optional<IndexRequest> register_saved_file(DocumentMap& map, const std::string& path, TextEncoding encoding,
                                                const std::vector<DetachedDocument>& detached) {
  if (detached.empty()) return std::nullopt;
  auto reopened = reopen_document(path, encoding, std::nullopt);
  if (!reopened) return std::nullopt;
  auto document = std::make_shared<OpenDocument>(std::move(reopened->document));
  insert_document(map, path, document);
  for (const auto& d : detached)
    if (d.key != path) insert_document(map, d.key, document);
  if (!reopened->needs_indexing) return std::nullopt;
  return IndexRequest{path, *document};
}

void start_index_requests(const Reindex& reindex, std::vector<IndexRequest> requests) {
  if (!reindex) return;
  for (auto& r : requests) reindex(std::move(r.key), std::move(r.document));
}

}  // namespace quorlix::fileio
