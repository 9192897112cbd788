// The registry of open documents: the key (the path exactly as the page sent it) -> the open
// document, behind the documents lock. Registered once at start-up as the program's state; a
// file may be open under several keys (other spellings, links), which same_file_path finds.
//
// Locks, in this order: the documents lock, then a document's checkpoint lock, then its index
// lock (open_document.h).
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/poison_lock.h"
#include "core/result.h"
#include "fileio/open_document.h"

namespace quorlix::fileio {

inline constexpr const char* kDocumentsPoisoned = "session state lock poisoned";

using DocumentMap = std::unordered_map<std::string, std::shared_ptr<OpenDocument>>;
using Documents = PoisonLock<DocumentMap>;

// Fails with "session state lock poisoned" (the lock is released again).
[[nodiscard]] inline Result<Documents::Guard> lock_documents(Documents& documents) { return documents.lock(kDocumentsPoisoned); }

// Byte-equal texts, or both resolve to equal canonical absolute paths (existing files only).
[[nodiscard]] bool same_file_path(const std::string& a, const std::string& b);

// Registry operations; the caller holds the documents lock.
[[nodiscard]] std::shared_ptr<OpenDocument> find_document(const DocumentMap& map, const std::string& key);
// Gives back the record it displaced under that key, if any.
std::shared_ptr<OpenDocument> insert_document(DocumentMap& map, const std::string& key, std::shared_ptr<OpenDocument> document);
std::shared_ptr<OpenDocument> remove_document(DocumentMap& map, const std::string& key);
// Every key equal to `path` or naming the same file.
[[nodiscard]] std::vector<std::string> keys_naming_file(const DocumentMap& map, const std::string& path);
// The keys that differ from `path` byte for byte but name the same file, in the map's order.
[[nodiscard]] std::vector<std::string> other_keys_naming_file(const DocumentMap& map, const std::string& path);
// (key, record) for each listed key that was present.
std::vector<std::pair<std::string, std::shared_ptr<OpenDocument>>> remove_keys(DocumentMap& map, const std::vector<std::string>& keys);

}  // namespace quorlix::fileio
