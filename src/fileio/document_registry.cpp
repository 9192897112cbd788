/*
 * Keeps the registry of open documents: each key maps to a shared record, and two side indexes
 * (key to file identity, identity to its keys in registration order) are kept in step by insert
 * and remove, the only places entries_ changes. Windows hold keys through holders_, and a window
 * that shows an older version than the key's record keeps it in own_. open, release, settle and
 * follow_key move records between a key's entry and those own versions. open, release and
 * follow_key give back only records that holds_record no longer finds anywhere, so the caller can
 * stop them. Two records are the same record when they share state, and the same version when
 * their maps have equal identity and stamp. The free functions wrap the map for callers holding
 * the documents lock and gather every key of one file from the identity index.
 */
#include "fileio/document_registry.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace quorlix::fileio {

// Pairs the map's device with the inode in its stamp; keys_by_file_ and same_version both compare
// this pair.
FileIdentity identity_of(const MappedFile& file) { return {file.device(), file.stamp().inode}; }

std::optional<FileIdentity> identity_of_path(const std::string& path) {
  struct stat st {};
  // A failed status call, for a missing or unreadable path, gives nothing rather than an error, so
  // callers treat such a path as naming no file.
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

bool same_file_path(const std::string& a, const std::string& b) {
  // Byte-equal texts match without touching the file system, even when no such file exists.
  if (a == b) return true;
  std::error_code ea, eb;
  auto ca = std::filesystem::canonical(a, ea);
  // Either path failing to resolve, as for a missing file, makes the answer false rather than an
  // error.
  if (ea) return false;
  auto cb = std::filesystem::canonical(b, eb);
  if (eb) return false;
  return ca == cb;
}

std::shared_ptr<OpenDocument> DocumentMap::find(const std::string& key) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : it->second;
}

std::shared_ptr<OpenDocument> DocumentMap::insert(const std::string& key, std::shared_ptr<OpenDocument> document) {
  // Removing first clears the key's old place in both identity indexes, so a key stands under one
  // file at most and re-inserting a key adds no duplicate to its bucket.
  auto displaced = remove(key);
  // A null record, or one without a map, is still stored under the key but filed under no
  // identity, so keys_mapping never lists that key.
  if (document && document->file) {
    const FileIdentity id = identity_of(*document->file);
    identity_of_key_.emplace(key, id);
    keys_by_file_[id].push_back(key);
  }
  entries_.emplace(key, std::move(document));
  return displaced;
}

std::shared_ptr<OpenDocument> DocumentMap::remove(const std::string& key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return nullptr;
  auto document = std::move(it->second);
  entries_.erase(it);
  // The identity recorded at insert is used, not the record's current map, so the key leaves the
  // bucket it was filed in.
  if (auto id = identity_of_key_.find(key); id != identity_of_key_.end()) {
    auto keys = keys_by_file_.find(id->second);
    if (keys != keys_by_file_.end()) {
      std::erase(keys->second, key);
      // Empty buckets are dropped, so keys_by_file_ lists only files some key still maps.
      if (keys->second.empty()) keys_by_file_.erase(keys);
    }
    identity_of_key_.erase(id);
  }
  return document;
}

void DocumentMap::hold(const std::string& key, const std::string& window) {
  auto& windows = holders_[key];
  // Opening again from the same window adds nothing, so a single let_go always frees that window's
  // hold.
  if (std::find(windows.begin(), windows.end(), window) == windows.end()) windows.push_back(window);
}

bool DocumentMap::let_go(const std::string& key, const std::string& window) {
  auto it = holders_.find(key);
  // A key nobody holds counts as free, so release goes on to remove its record.
  if (it == holders_.end()) return true;
  std::erase(it->second, window);
  if (!it->second.empty()) return false;
  holders_.erase(it);
  return true;
}

namespace {
// Versions compare by the stamp of the file they map: equal stamps, the same bytes.
bool same_version(const OpenDocument& a, const OpenDocument& b) {
  // Both maps must exist: a record without a map is never the same version, not even as itself.
  return a.file && b.file && identity_of(*a.file) == identity_of(*b.file) && a.file->stamp() == b.file->stamp();
}
}  // namespace

std::shared_ptr<OpenDocument> DocumentMap::find(const std::string& key, const std::string& window) const {
  if (auto versions = own_.find(key); versions != own_.end())
    if (auto own = versions->second.find(window); own != versions->second.end()) return own->second;
  return find(key);
}

std::shared_ptr<OpenDocument> DocumentMap::take_own(const std::string& key, const std::string& window) {
  auto versions = own_.find(key);
  if (versions == own_.end()) return nullptr;
  auto own = versions->second.find(window);
  if (own == versions->second.end()) return nullptr;
  auto record = std::move(own->second);
  versions->second.erase(own);
  if (versions->second.empty()) own_.erase(versions);
  return record;
}

std::vector<std::shared_ptr<OpenDocument>> DocumentMap::open(const std::string& key, const std::string& window,
                                                             std::shared_ptr<OpenDocument> document) {
  std::vector<std::shared_ptr<OpenDocument>> gone;
  if (auto before = find(key)) {
    // Same version: the new record replaces the old for every window, and no window is given an
    // own version.
    if (document && same_version(*before, *document)) {
      // The same bytes: every window reads the new record, and a page that has not yet heard of
      // an append the old one took in still names its version.
      if (!document->grown_from) document->grown_from = before->grown_from;
    } else if (auto holders = holders_.find(key); holders != holders_.end()) {
      // Another version: each other holder keeps the old record as its own; try_emplace leaves a
      // version it already owns untouched, so a window two rewrites behind keeps the one it
      // showed.
      for (const auto& other : holders->second)
        if (other != window) own_[key].try_emplace(other, before);
    }
  }
  // The opening window now reads the key's record, so its own version goes.
  if (auto own = take_own(key, window)) gone.push_back(std::move(own));
  if (auto displaced = insert(key, std::move(document))) gone.push_back(std::move(displaced));
  hold(key, window);
  // A record still referenced, such as the displaced record just handed to the other holders, is
  // not given back for stopping.
  std::erase_if(gone, [&](const auto& record) { return holds_record(*record); });
  return gone;
}

std::vector<std::shared_ptr<OpenDocument>> DocumentMap::release(const std::string& key, const std::string& window) {
  std::vector<std::shared_ptr<OpenDocument>> gone;
  if (auto own = take_own(key, window)) gone.push_back(std::move(own));
  // The last holder's release removes the key's record; otherwise settle may move a remaining
  // window's own version into the key's place.
  if (let_go(key, window)) {
    if (auto removed = remove(key)) gone.push_back(std::move(removed));
  } else if (auto unshown = settle(key)) {
    gone.push_back(std::move(unshown));
  }
  std::erase_if(gone, [&](const auto& record) { return holds_record(*record); });
  return gone;
}

std::shared_ptr<OpenDocument> DocumentMap::settle(const std::string& key) {
  auto versions = own_.find(key);
  auto holders = holders_.find(key);
  // With no own versions, or with some holder still reading the key's record, nothing changes.
  if (versions == own_.end() || holders == holders_.end()) return nullptr;
  for (const auto& window : holders->second)
    if (!versions->second.contains(window)) return nullptr;
  // The first holder's version becomes the key's record, for every window that shows it.
  auto record = versions->second.at(holders->second.front());
  // Windows owning that same record now read it through the key, so own_ never holds a copy of the
  // key's record.
  std::erase_if(versions->second, [&](const auto& own) { return own.second == record; });
  if (versions->second.empty()) own_.erase(versions);
  // Gives back the old key record, which no window showed; release drops it from its result if it
  // is still referenced.
  return insert(key, std::move(record));
}

std::shared_ptr<OpenDocument> DocumentMap::follow_key(const std::string& key, const std::string& window) {
  auto own = take_own(key, window);
  // A record some key or other window still refers to is not handed back to be stopped.
  if (own && holds_record(*own)) own.reset();
  return own;
}

std::vector<std::string> DocumentMap::replace_record(const OpenDocument& seen, const std::shared_ptr<OpenDocument>& record) {
  // Collected before the inserts, since afterwards the entries carry the new record's state and
  // could no longer match `seen`.
  auto keys = keys_of_record(seen);
  // Inserting files each key under the new record's identity, which may differ from the old one.
  for (const auto& key : keys) insert(key, record);
  for (auto& [key, versions] : own_) {
    bool moved = false;
    for (auto& [window, own] : versions)
      if (own && own->state == seen.state) {
        own = record;
        moved = true;
      }
    // Keys reached only through an own version are appended once, after the keys of the record
    // itself.
    if (moved && std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  }
  return keys;
}

std::vector<std::shared_ptr<const MappedFile>> DocumentMap::maps_of_file(const FileIdentity& id) const {
  std::vector<std::shared_ptr<const MappedFile>> maps;
  auto add = [&](const std::shared_ptr<OpenDocument>& record) {
    // Maps are compared by pointer, so several keys or windows sharing one map add it once;
    // records of other files are skipped.
    if (record && record->file && identity_of(*record->file) == id && std::find(maps.begin(), maps.end(), record->file) == maps.end())
      maps.push_back(record->file);
  };
  // Key records come through the identity index; own versions are not indexed and are walked
  // whole.
  for (const auto& key : keys_mapping(id)) add(find(key));
  for (const auto& [key, versions] : own_)
    for (const auto& [window, own] : versions) add(own);
  return maps;
}

std::vector<std::string> DocumentMap::keys_of_record(const OpenDocument& document) const {
  std::vector<std::string> keys;
  if (!document.file) return keys;
  for (const auto& key : keys_mapping(identity_of(*document.file))) {
    auto entry = entries_.find(key);
    // Keys of the same file whose entry is another version, with other state, are left out.
    if (entry != entries_.end() && entry->second && entry->second->state == document.state) keys.push_back(key);
  }
  return keys;
}

bool DocumentMap::holds_record(const OpenDocument& document) const {
  if (!keys_of_record(document).empty()) return true;
  // Own versions are not filed by identity, so every window's version is checked.
  for (const auto& [key, versions] : own_)
    for (const auto& [window, own] : versions)
      if (own && own->state == document.state) return true;
  return false;
}

const std::vector<std::string>& DocumentMap::keys_mapping(const FileIdentity& id) const {
  // A static empty list lets a file with no keys be returned by reference; a found list is the
  // map's own and changes with later inserts and removes.
  static const std::vector<std::string> none;
  auto it = keys_by_file_.find(id);
  return it == keys_by_file_.end() ? none : it->second;
}

std::optional<FileIdentity> DocumentMap::identity_under(const std::string& key) const {
  auto it = identity_of_key_.find(key);
  if (it == identity_of_key_.end()) return std::nullopt;
  return it->second;
}

std::shared_ptr<OpenDocument> find_document(const DocumentMap& map, const std::string& key) { return map.find(key); }

std::shared_ptr<OpenDocument> find_document(const DocumentMap& map, const std::string& key, const std::string& window) {
  return map.find(key, window);
}

std::shared_ptr<OpenDocument> insert_document(DocumentMap& map, const std::string& key, std::shared_ptr<OpenDocument> document) {
  return map.insert(key, std::move(document));
}

std::shared_ptr<OpenDocument> remove_document(DocumentMap& map, const std::string& key) { return map.remove(key); }

std::vector<std::string> keys_naming_file(const DocumentMap& map, const std::string& path, const std::optional<FileIdentity>& now) {
  std::vector<std::string> keys;
  auto add = [&](const std::string& key) {
    // Keys reached through the path and through an identity appear once, in the order first found.
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  };
  // The path counts as a key only when spelled exactly as registered.
  if (map.contains(path)) add(path);
  // The file the path names now, and the one its own record maps when another program has
  // replaced it since: a save of the path replaces either under every name.
  for (const auto& id : {now, map.identity_under(path)})
    if (id)
      for (const auto& key : map.keys_mapping(*id)) add(key);
  return keys;
}

std::vector<std::pair<std::string, std::shared_ptr<OpenDocument>>> remove_keys(DocumentMap& map, const std::vector<std::string>& keys) {
  std::vector<std::pair<std::string, std::shared_ptr<OpenDocument>>> removed;
  // Keys without a record are skipped, so each returned pair had one.
  for (const auto& key : keys)
    if (auto doc = remove_document(map, key)) removed.emplace_back(key, std::move(doc));
  return removed;
}

}  // namespace quorlix::fileio
