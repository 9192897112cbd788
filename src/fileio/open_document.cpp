#include "fileio/open_document.h"

#include <algorithm>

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
  if (!(*state)->complete) return std::optional<LineIndex>{};
  return std::optional<LineIndex>{(*state)->index};
}

bool names_version_of(const OpenDocument& document, const std::string& stamp) {
  if (document.file && stamp_text(document.file->stamp()) == stamp) return true;
  return document.grown_from && std::find(document.grown_from->begin(), document.grown_from->end(), stamp) != document.grown_from->end();
}

bool cancel_document(const OpenDocument& document) { return document.cancel->exchange(true); }

}  // namespace quorlix::fileio
