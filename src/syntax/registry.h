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
#include "syntax/shown.h"

namespace quorlix::syntax {

// What a command answers when it finds the registry lock left behind by a failed holder.
inline constexpr const char* kRegistryPoisoned = "syntax registry mutex poisoned";

// One document's parse state and what the page holds of its highlights.
struct SyntaxDocument {
  SyntaxEngine engine;
  ShownHighlights shown;
};

struct SyntaxRegistry {
  // Guards the map and every document in it. While it is held no other lock of the program is
  // taken (the one-time C++ query text aside).
  PoisonLock<std::unordered_map<std::string, SyntaxDocument>> engines;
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
// The longest text parsed from scratch when typing pauses. A window of 4,000 lines of code is
// about 1 MiB, whose parse from scratch and tokens take a few hundred milliseconds on a worker
// (the next call stops it). A window of very long lines can be far larger: its parse would take
// seconds after every pause, and its fresh tree and tokens several times its size in memory.
// Such a window keeps what its edits give it; a full highlight (the next show) puts it right.
inline constexpr std::uint64_t kSettleLimitBytes = 4 * 1024 * 1024;

struct Settled {
  bool settled = false;                         // false: given up for a call that came after it
  std::optional<HighlightResponse> highlights;  // none: the page's highlights are right as they are
  Leftovers leftovers;                          // for the caller to free where no call waits on it
};

// The body of settle_syntax_highlights, for when typing pauses: parses `source` (the page's whole
// text) from scratch, makes the fresh tree the key's, and compares the fresh tokens with what
// the page holds. Where they differ, the answer is a reply the page lays over its marks like an
// edit's (the changed range covers every difference); nothing when they agree. An unknown key
// is highlighted in full, as get_syntax_highlights would. `stop` is asked now and then: when it
// answers true the work is given up (not settled) and the page's highlights stay as they were.
[[nodiscard]] Result<Settled> settle_highlights(SyntaxRegistry& registry, const std::string& key, std::string_view source,
                                                const StopCheck& stop);
// Drops the key's engine, if any.
[[nodiscard]] Result<void> forget_syntax_state(SyntaxRegistry& registry, const std::string& key);

}  // namespace quorlix::syntax
