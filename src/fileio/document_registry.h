// The registry of open documents: the key (the path exactly as the page sent it) -> the open
// document, behind the documents lock. Registered once at start-up as the program's state; a
// file may be open under several keys (other spellings, links), each with its own record.
//
// A key is held by the windows that opened it (or read its lines), and leaves when the last of
// them releases it: a release drops nothing but that name's hold, so another window, another
// spelling, a link or a file renamed over the path keeps the version it shows.
//
// A window shows the version it opened. When another window opens the key after another
// program rewrote the file, the key's record becomes the file as it is now, and the windows that
// showed the record before keep it as a version of their own: their reads go on answering that
// the file changed (or, grown by an append, take the growth in), never the new version's lines
// under the old version's numbers. Few windows ever hold such a version, so they are looked
// through whole.
//
// Each key also stands under the identity (device and serial number) of the file its record
// maps, so that the keys of one file are found without a file-system call and without walking
// every key: finding them costs the same with five documents open or five thousand, and the
// documents lock is never held over a status call per key.
//
// Locks, in this order: the documents lock, then a document's checkpoint lock, then its index
// lock (open_document.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/poison_lock.h"
#include "core/result.h"
#include "fileio/open_document.h"

namespace quorlix::fileio {

inline constexpr const char* kDocumentsPoisoned = "session state lock poisoned";

// Which file a name leads to: every name of one file (another spelling, a symbolic link, a hard
// link) has the same identity.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
struct FileIdentityHash {
  std::size_t operator()(const FileIdentity& id) const noexcept {
    return std::hash<std::uint64_t>{}(id.inode * 0x9E3779B97F4A7C15ull ^ id.device);
  }
};
// The file a mapped version belongs to.
[[nodiscard]] FileIdentity identity_of(const MappedFile& file);
// The file `path` names now (the status call follows symbolic links); nothing when there is none
// or it cannot be read. A file-system call: make it before taking the documents lock.
[[nodiscard]] std::optional<FileIdentity> identity_of_path(const std::string& path);

class DocumentMap {
 public:
  using Entries = std::unordered_map<std::string, std::shared_ptr<OpenDocument>>;

  [[nodiscard]] Entries::const_iterator begin() const { return entries_.begin(); }
  [[nodiscard]] Entries::const_iterator end() const { return entries_.end(); }
  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  [[nodiscard]] bool empty() const { return entries_.empty(); }
  [[nodiscard]] bool contains(const std::string& key) const { return entries_.contains(key); }

  [[nodiscard]] std::shared_ptr<OpenDocument> find(const std::string& key) const;
  // Gives back the record it displaced under that key, if any.
  std::shared_ptr<OpenDocument> insert(const std::string& key, std::shared_ptr<OpenDocument> document);
  std::shared_ptr<OpenDocument> remove(const std::string& key);
  // `window` holds `key` from now on (a window holds a key once, however often it opens it).
  void hold(const std::string& key, const std::string& window);
  // `window` lets go of `key`: true when no window holds it any more, or none ever did.
  bool let_go(const std::string& key, const std::string& window);

  // The record `window` reads under `key`: its own version, else the key's record.
  [[nodiscard]] std::shared_ptr<OpenDocument> find(const std::string& key, const std::string& window) const;
  // `window` opened `key` and shows `document` (the file as it is now) from now on; the other
  // windows that showed the key's record keep it as their own when it is another version. Gives
  // the records nothing shows any more, whose indexing the caller stops.
  std::vector<std::shared_ptr<OpenDocument>> open(const std::string& key, const std::string& window,
                                                  std::shared_ptr<OpenDocument> document);
  // `window` releases `key`: its own version goes, and the key's record once no window shows it.
  // Gives the records nothing shows any more.
  std::vector<std::shared_ptr<OpenDocument>> release(const std::string& key, const std::string& window);
  // `window` shows the key's record again (its save made the file that record's version). Gives
  // its own version when nothing else shows it.
  std::shared_ptr<OpenDocument> follow_key(const std::string& key, const std::string& window);
  // Every entry that is the record `seen`, under a key or as a window's own version, is `record`
  // from now on. Gives the keys it stood under.
  std::vector<std::string> replace_record(const OpenDocument& seen, const std::shared_ptr<OpenDocument>& record);
  // The maps of every record of the file `id`, the windows' own versions among them.
  [[nodiscard]] std::vector<std::shared_ptr<const MappedFile>> maps_of_file(const FileIdentity& id) const;

  // Whether some key's entry, or some window's own version, is the record `document` (the same
  // shared state).
  [[nodiscard]] bool holds_record(const OpenDocument& document) const;
  // The keys whose entry is the record `document`, in the order they were registered.
  [[nodiscard]] std::vector<std::string> keys_of_record(const OpenDocument& document) const;
  // The keys whose records map the file `id`, in the order they were registered.
  [[nodiscard]] const std::vector<std::string>& keys_mapping(const FileIdentity& id) const;
  // The identity of the file the record under `key` maps, when there is one.
  [[nodiscard]] std::optional<FileIdentity> identity_under(const std::string& key) const;

 private:
  Entries entries_;
  // As registered, so that a key leaves its place even when its record has let go of its map.
  std::unordered_map<std::string, FileIdentity> identity_of_key_;
  std::unordered_map<FileIdentity, std::vector<std::string>, FileIdentityHash> keys_by_file_;
  // Kept while a save takes a key's record out and puts it back: only releases change them.
  std::unordered_map<std::string, std::vector<std::string>> holders_;
  // key -> window -> the version that window shows, where it is not the key's record. Every such
  // window holds the key.
  std::unordered_map<std::string, std::unordered_map<std::string, std::shared_ptr<OpenDocument>>> own_;

  std::shared_ptr<OpenDocument> take_own(const std::string& key, const std::string& window);
  // When no window shows the key's record any more, one window's own version takes its place.
  std::shared_ptr<OpenDocument> settle(const std::string& key);
};

using Documents = PoisonLock<DocumentMap>;

// Fails with "session state lock poisoned" (the lock is released again).
[[nodiscard]] inline Result<Documents::Guard> lock_documents(Documents& documents) { return documents.lock(kDocumentsPoisoned); }

// Byte-equal texts, or both resolve to equal canonical absolute paths (existing files only).
[[nodiscard]] bool same_file_path(const std::string& a, const std::string& b);

// Registry operations; the caller holds the documents lock.
[[nodiscard]] std::shared_ptr<OpenDocument> find_document(const DocumentMap& map, const std::string& key);
// The record `window` reads under `key` (DocumentMap::find).
[[nodiscard]] std::shared_ptr<OpenDocument> find_document(const DocumentMap& map, const std::string& key, const std::string& window);
// Gives back the record it displaced under that key, if any.
std::shared_ptr<OpenDocument> insert_document(DocumentMap& map, const std::string& key, std::shared_ptr<OpenDocument> document);
std::shared_ptr<OpenDocument> remove_document(DocumentMap& map, const std::string& key);
// The keys of every record of the file: `path` itself when it is a key, and every key whose
// record maps the file `path` names now (`now`, from identity_of_path before the lock was taken)
// or the file the record under `path` maps. No file-system call.
[[nodiscard]] std::vector<std::string> keys_naming_file(const DocumentMap& map, const std::string& path,
                                                        const std::optional<FileIdentity>& now);
// (key, record) for each listed key that was present.
std::vector<std::pair<std::string, std::shared_ptr<OpenDocument>>> remove_keys(DocumentMap& map, const std::vector<std::string>& keys);

}  // namespace quorlix::fileio
