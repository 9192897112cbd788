/*
 * Carries a document's line index across an append and swaps the grown document into the registry.
 * take_in_growth maps the file again and checks that the new map still holds the old version. It
 * then copies the index under its lock and reopens it at the old end through carried_index. The
 * new document is built before the documents lock is taken; replace_record then moves every key
 * still on the seen record, and only after that is the old indexer cancelled.
 */
#include "fileio/document_growth.h"

#include "fileio/document.h"
#include "fileio/partial_save.h"

namespace quorlix::fileio {

Result<IndexState> carried_index(const MappedFile& file, std::uint64_t old_length, TextEncoding encoding, IndexState state) {
  if (!state.complete) return state;
  // A final LF dropped the empty line after it; the appended bytes start that line.
  auto ends_lf = file_follows_line_break(file, old_length, encoding);
  if (!ends_lf) return std::unexpected(ends_lf.error());
  if (*ends_lf) append_joined(state.index, LineChunk(std::vector<std::uint64_t>{old_length}));
  // Indexing resumes at the old length, so only the appended bytes are scanned.
  state.index.end = old_length;
  state.complete = false;
  return state;
}

Result<TakenGrowth> take_in_growth(Documents& documents, const std::string& key, const std::string& window, const OpenDocument& seen) {
  const std::string& path = seen.file->path();
  auto mapped = map_file(path);
  if (!mapped) return std::unexpected(mapped.error());
  std::shared_ptr<const MappedFile> file = std::move(*mapped);
  if (!file->holds_version(*seen.file)) return std::unexpected(changed_text(path));
  auto head = read_file_head(*file);
  if (!head) return std::unexpected(head.error());

  IndexState index;
  {
    auto state = seen.state->lock(kIndexPoisoned);
    if (!state) return std::unexpected(state.error());
    index = **state;
  }
  auto carried = carried_index(*file, seen.file->size(), seen.encoding, std::move(index));
  if (!carried) return std::unexpected(carried.error());

  TakenGrowth taken;
  taken.grown_from = stamp_text(seen.file->stamp());
  taken.lossy = head->lossy();
  taken.document = new_open_document(settle_descriptor(std::move(file)), seen.encoding, std::move(carried->index), false);
  taken.document.grown_from = extend_chain(seen.grown_from, seen.file->stamp());

  auto guard = lock_documents(documents);
  if (!guard) return std::unexpected(guard.error());
  DocumentMap& map = **guard;
  taken.keys = map.replace_record(seen, std::make_shared<OpenDocument>(taken.document));
  // Another read moved or replaced the record first: the document now under key and window is
  // returned if there is one, and the old indexer is left alone.
  if (taken.keys.empty()) {
    if (auto now = find_document(map, key, window)) taken.document = *now;
    return taken;
  }
  cancel_document(seen);
  return taken;
}

}  // namespace quorlix::fileio
