// A document whose file grew by an append: following a log is the main use of a large file, and
// the lines another program adds must show without the user opening the file again.
//
// A read that finds the file grown (MappedFile::check_unchanged gives Grown) moves the document
// to the grown version: the file mapped afresh at its new length, the line index kept and its
// indexing carried on over the appended bytes only, so every old line keeps its number. Every key
// whose entry is that record moves with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "fileio/document_registry.h"
#include "fileio/open_document.h"

namespace quorlix::fileio {

struct TakenGrowth {
  OpenDocument document;          // over the grown version
  std::vector<std::string> keys;  // the keys moved to it; empty when another read moved them first
  std::string grown_from;         // the stamp text of the version it grew from
  bool lossy = false;             // the grown version's head sample needs replacement characters
};

// The index a document of `old_length` bytes carries into its grown version: `index` as it is
// when incomplete; when complete, open again at the old end (the start of the line after a final
// LF restored). Reads the old end's unit; fails as MappedFile reads fail.
[[nodiscard]] Result<IndexState> carried_index(const MappedFile& file, std::uint64_t old_length, TextEncoding encoding, IndexState index);

// Maps the file of `seen` (a copy of a registered record that found its file grown) afresh and,
// when that map still holds every byte of `seen`'s version, registers the grown document under
// every key and window whose entry is still `seen`'s record, cancelling `seen`'s indexer. The
// caller starts the new document's indexer (its index is incomplete) when `keys` is not empty.
// When the record was moved or replaced meanwhile, gives the document `window` now reads under
// `key` (or the grown one, unregistered, when there is none) with no keys. Fails with changed_text when the file is no longer an
// append of `seen`'s version, or with the system's error when it cannot be mapped.
[[nodiscard]] Result<TakenGrowth> take_in_growth(Documents& documents, const std::string& key, const std::string& window,
                                                 const OpenDocument& seen);

}  // namespace quorlix::fileio
