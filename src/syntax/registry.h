// File: registry.h
// The syntax registry: one lock over the map from document key to its parser state.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace quorlix::syntax {

class SyntaxEngine;

struct SyntaxRegistry {
  std::mutex mutex;  // guards engines
  std::unordered_map<std::string, std::shared_ptr<SyntaxEngine>> engines;
};

}  // namespace quorlix::syntax
