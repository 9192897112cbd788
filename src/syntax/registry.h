// The syntax registry: one lock over the map from document key to its parser state, and the
// operations of the page's highlight commands on it.
//
// A document key is the file's path or the page's id of an untitled document, compared byte for
// byte. Entries are created by highlighting, replaced when the language changes and removed only
// by forget_syntax_state; nothing evicts them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/poison_lock.h"
#include "core/result.h"
#include "syntax/engine.h"

namespace quorlix::syntax {

// What a command answers when it finds the registry lock left behind by a failed holder.
inline constexpr const char* kRegistryPoisoned = "syntax registry mutex poisoned";

struct SyntaxRegistry {
  // Guards the map and every engine in it. While it is held no other lock of the program is
  // taken (the one-time C++ query text aside).
  PoisonLock<std::unordered_map<std::string, SyntaxEngine>> engines;
};

struct HighlightResponse {
  bool supported = false;
  std::optional<HighlightLanguage> language;  // none in replies built from an existing parse state
  std::vector<HighlightToken> tokens;
  std::optional<ChangedRange> changed_range;
};

// Display name (of a detection or an override) to grammar; exact and case-sensitive.
[[nodiscard]] std::optional<HighlightLanguage> highlight_language_from_name(std::string_view display_name);

// The body of get_syntax_highlights: detects (unless overridden) from the key's last component
// and the head of `source`, parses `source` in full into the key's engine (made or replaced as
// needed) and keeps the tokens overlapping [start, end) (defaults 0 and the source's length).
// An unhighlighted language answers unsupported and touches nothing.
[[nodiscard]] Result<HighlightResponse> highlight_document(SyntaxRegistry& registry, const std::string& key, std::string_view source,
                                                           std::optional<std::uint64_t> start_byte, std::optional<std::uint64_t> end_byte,
                                                           const std::optional<std::string>& language_override);
// What apply_syntax_edit fails with: an edit that does not fit the key's tree and new text
// (the state is then as it was), or the text of another failure.
using EditFailure = std::variant<EditMismatch, std::string>;

// The body of apply_syntax_edit: an incremental reparse for a key with a tree, once the edit is
// checked against it; a full parse for one without; highlight_document (with changedRange the
// whole text) for an unknown key. The edit is checked only where it applies to a tree.
[[nodiscard]] Result<HighlightResponse, EditFailure> apply_syntax_edit(SyntaxRegistry& registry, const std::string& key,
                                                                       std::string_view new_source, const SyntaxEdit& edit);
// Drops the key's engine, if any.
[[nodiscard]] Result<void> forget_syntax_state(SyntaxRegistry& registry, const std::string& key);

}  // namespace quorlix::syntax
