#include "syntax/shown.h"

#include <algorithm>
#include <iterator>
#include <tuple>

namespace quorlix::syntax {

namespace {

bool before(const HighlightToken& a, const HighlightToken& b) {
  return std::tie(a.start_byte, a.end_byte, a.capture) < std::tie(b.start_byte, b.end_byte, b.capture);
}

// The page draws no empty mark.
std::vector<HighlightToken> drawn(std::vector<HighlightToken> tokens) {
  std::erase_if(tokens, [](const HighlightToken& t) { return t.end_byte <= t.start_byte; });
  // A whole text's tokens mostly come sorted already; checking is a fraction of sorting again.
  if (!std::ranges::is_sorted(tokens, before)) std::ranges::sort(tokens, before);
  return tokens;
}

// A position through the replacement of [start, old_end) by [start, new_end), as the editor
// maps a mark's end: `assoc` < 0 keeps it before text inserted there, > 0 after.
std::uint64_t map_pos(std::uint64_t pos, int assoc, const SyntaxEdit& e) {
  if (pos < e.start_byte) return pos;
  if (pos > e.old_end_byte) return pos - e.old_end_byte + e.new_end_byte;
  if (e.old_end_byte == e.start_byte) return assoc < 0 ? e.start_byte : e.new_end_byte;
  if (pos == e.start_byte) return e.start_byte;
  if (pos == e.old_end_byte) return e.new_end_byte;
  return assoc < 0 ? e.start_byte : e.new_end_byte;
}

}  // namespace

void ShownHighlights::reset(std::vector<HighlightToken> tokens) {
  marks_ = drawn(std::move(tokens));
  queue_.clear();
  known_ = true;
}

void ShownHighlights::forget() {
  marks_.clear();
  queue_.clear();
  known_ = false;
}

void ShownHighlights::record(const SyntaxEdit& edit, ChangedRange changed, std::vector<HighlightToken> tokens) {
  if (!known_) return;
  if (queue_.size() >= kMaxQueued) {
    forget();
    return;
  }
  queue_.push_back({edit, changed, std::move(tokens)});
}

void ShownHighlights::lay(const Reply& reply) {
  const SyntaxEdit& e = reply.edit;
  // Mapping keeps the marks' order: it moves nothing before the edit and everything after it
  // alike, and the marks it could squeeze together lie in the reply's range, which they leave.
  std::vector<HighlightToken> kept;
  kept.reserve(marks_.size());
  for (const auto& m : marks_) {
    // A mark starts after text typed at its start and ends before text typed at its end.
    const HighlightToken moved{map_pos(m.start_byte, 1, e), map_pos(m.end_byte, -1, e), m.capture};
    if (moved.end_byte > moved.start_byte && !touches(moved, reply.changed)) kept.push_back(moved);
  }
  std::vector<HighlightToken> added;
  for (const auto& t : reply.tokens)
    if (t.end_byte > t.start_byte && touches(t, reply.changed)) added.push_back(t);
  std::ranges::sort(added, before);
  marks_.clear();
  std::ranges::merge(kept, added, std::back_inserter(marks_), before);
}

ShownHighlights::Comparison ShownHighlights::compare(const std::vector<HighlightToken>& fresh, std::uint64_t text_length,
                                                     const StopCheck& stop) {
  while (known_ && !queue_.empty()) {
    if (stop()) return {true, std::nullopt};
    lay(queue_.front());
    queue_.pop_front();
  }
  if (!known_) return {false, ChangedRange{0, text_length}};
  const auto want = drawn(fresh);
  std::vector<HighlightToken> differ;
  std::ranges::set_symmetric_difference(marks_, want, std::back_inserter(differ), before);
  if (differ.empty()) return {false, std::nullopt};
  ChangedRange range{differ.front().start_byte, differ.front().end_byte};
  for (const auto& t : differ) {
    range.start_byte = std::min(range.start_byte, t.start_byte);
    range.end_byte = std::max(range.end_byte, t.end_byte);
  }
  return {false, range};
}

void ShownHighlights::settle(std::vector<HighlightToken> fresh) { reset(std::move(fresh)); }

}  // namespace quorlix::syntax
