#include "fileio/document_registry.h"

#include <filesystem>
#include <system_error>

namespace quorlix::fileio {

bool same_file_path(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code ea, eb;
  auto ca = std::filesystem::canonical(a, ea);
  if (ea) return false;
  auto cb = std::filesystem::canonical(b, eb);
  if (eb) return false;
  return ca == cb;
}

std::shared_ptr<OpenDocument> find_document(const DocumentMap& map, const std::string& key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : it->second;
}

std::shared_ptr<OpenDocument> insert_document(DocumentMap& map, const std::string& key, std::shared_ptr<OpenDocument> document) {
  auto& slot = map[key];
  std::swap(slot, document);
  return document;
}

std::shared_ptr<OpenDocument> remove_document(DocumentMap& map, const std::string& key) {
  auto it = map.find(key);
  if (it == map.end()) return nullptr;
  auto doc = std::move(it->second);
  map.erase(it);
  return doc;
}

std::vector<std::string> keys_naming_file(const DocumentMap& map, const std::string& path) {
  std::vector<std::string> keys;
  for (const auto& [key, doc] : map)
    if (same_file_path(key, path)) keys.push_back(key);
  return keys;
}

std::vector<std::string> other_keys_naming_file(const DocumentMap& map, const std::string& path) {
  std::vector<std::string> keys;
  for (const auto& [key, doc] : map)
    if (key != path && same_file_path(key, path)) keys.push_back(key);
  return keys;
}

std::vector<std::pair<std::string, std::shared_ptr<OpenDocument>>> remove_keys(DocumentMap& map, const std::vector<std::string>& keys) {
  std::vector<std::pair<std::string, std::shared_ptr<OpenDocument>>> removed;
  for (const auto& key : keys)
    if (auto doc = remove_document(map, key)) removed.emplace_back(key, std::move(doc));
  return removed;
}

}  // namespace quorlix::fileio
