/*
 * Builds and queries the shared parts of an open document. new_open_document makes each lock and
 * flag its own shared object, so copies of the result share them; the status and index readers
 * take the index lock once per call. extend_chain and names_version_of keep and test an append
 * chain as a length floor plus time bounds, so a stamp text from any earlier version of the same
 * file still matches.
 */
#include "fileio/open_document.h"

namespace quorlix::fileio {

OpenDocument new_open_document(std::shared_ptr<const MappedFile> file, TextEncoding encoding, LineIndex index, bool complete) {
  OpenDocument doc;
  doc.file = std::move(file);
  doc.state = std::make_shared<PoisonLock<IndexState>>(IndexState{std::move(index), complete});
  doc.cancel = std::make_shared<std::atomic<bool>>(false);
  doc.checkpoints = std::make_shared<PoisonLock<std::optional<LineSeek>>>();
  doc.encoding = encoding;
  return doc;
}

Result<IndexStatus> index_status(const OpenDocument& document) {
  auto state = document.state->lock(kIndexPoisoned);
  if (!state) return std::unexpected(state.error());
  return IndexStatus{(*state)->index.total_lines, (*state)->complete};
}

Result<bool> index_is_complete(const OpenDocument& document) {
  auto status = index_status(document);
  if (!status) return std::unexpected(status.error());
  return status->complete;
}

Result<std::optional<LineIndex>> clone_complete_index(const OpenDocument& document) {
  auto state = document.state->lock(kIndexPoisoned);
  if (!state) return std::unexpected(state.error());
  // An incomplete index is an empty optional, not an error.
  if (!(*state)->complete) return std::optional<LineIndex>{};
  return std::optional<LineIndex>{(*state)->index};
}

AppendChain extend_chain(const std::optional<AppendChain>& chain, const FileStamp& seen) {
  // A new chain starts at `seen`: its length is the floor, and its time is both bounds.
  AppendChain out = chain.value_or(AppendChain{seen.size, seen.modified, seen.modified, false, stamp_text(seen)});
  // A version with no time only marks the chain untimed and leaves the bounds as they were.
  if (!seen.modified) {
    out.untimed = true;
    return out;
  }
  if (!out.earliest || *seen.modified < *out.earliest) out.earliest = seen.modified;
  if (!out.latest || *out.latest < *seen.modified) out.latest = seen.modified;
  return out;
}

bool names_version_of(const OpenDocument& document, const std::string& stamp) {
  if (!document.file) return false;
  const FileStamp& now = document.file->stamp();
  if (stamp_text(now) == stamp) return true;
  if (!document.grown_from) return false;
  const AppendChain& chain = *document.grown_from;
  auto named = parse_stamp_text(stamp);
  // The named length must lie in [first_size, now.size): with first_size 100 and a 300-byte
  // document, 200 passes and 300 fails, since an equal length is only the exact match above.
  if (!named || named->inode != now.inode || named->size < chain.first_size || named->size >= now.size) return false;
  // A stamp with no time matches only when some version in the chain, or the document itself, had
  // no time.
  if (!named->modified) return chain.untimed || !now.modified;
  // The document's own time bounds the chain's too: the versions it grew from came before it.
  auto earliest = chain.earliest, latest = chain.latest;
  if (now.modified) {
    if (!earliest || *now.modified < *earliest) earliest = now.modified;
    if (!latest || *latest < *now.modified) latest = now.modified;
  }
  return earliest && *earliest <= *named->modified && *named->modified <= *latest;
}

// The previous value lets a caller tell whether the document was already cancelled.
bool cancel_document(const OpenDocument& document) { return document.cancel->exchange(true); }

}  // namespace quorlix::fileio
