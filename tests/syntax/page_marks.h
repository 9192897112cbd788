// The page's marks of a windowed code document as the engine's replies leave them: a model of
// what the page does, written apart from the engine so that tests can hold the engine to it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "syntax/registry.h"

namespace quorlix::syntax::test_marks {

struct Mark {
  std::uint64_t from = 0, to = 0;
  std::string capture;
  friend auto operator<=>(const Mark&, const Mark&) = default;
};

inline void PrintTo(const Mark& m, std::ostream* os) { *os << "[" << m.from << "," << m.to << ") " << m.capture; }

// What the page draws: one mark per token that is not empty, in order.
inline std::vector<Mark> marks_of(const std::vector<HighlightToken>& tokens) {
  std::vector<Mark> marks;
  for (const auto& t : tokens)
    if (t.end_byte > t.start_byte) marks.push_back({t.start_byte, t.end_byte, std::string(t.capture)});
  std::ranges::sort(marks);
  return marks;
}

// A position through the replacement of [start, old_end) by [start, new_end), as the editor maps
// it: a position inside the replaced text goes to its start (assoc < 0) or its end; one at an
// insertion point before the inserted text (assoc < 0) or after it.
inline std::uint64_t map_pos(std::uint64_t pos, int assoc, const SyntaxEdit& e) {
  if (pos < e.start_byte) return pos;
  if (pos > e.old_end_byte) return pos - e.old_end_byte + e.new_end_byte;
  if (e.old_end_byte == e.start_byte) return assoc < 0 ? e.start_byte : e.new_end_byte;
  if (pos == e.start_byte) return e.start_byte;
  if (pos == e.old_end_byte) return e.new_end_byte;
  return assoc < 0 ? e.start_byte : e.new_end_byte;
}

// The page's marks after the edit and its reply: mapped (a mark does not grow at either end and
// goes when it becomes empty), then patched.
inline std::vector<Mark> patched(const std::vector<Mark>& before, const SyntaxEdit& edit, const HighlightResponse& reply) {
  const ChangedRange range = *reply.changed_range;
  auto touches = [&](std::uint64_t from, std::uint64_t to) { return to >= range.start_byte && from <= range.end_byte; };
  std::vector<Mark> after;
  for (const auto& m : before) {
    const Mark moved{map_pos(m.from, 1, edit), map_pos(m.to, -1, edit), m.capture};
    if (moved.to > moved.from && !touches(moved.from, moved.to)) after.push_back(moved);
  }
  for (const auto& t : marks_of(reply.tokens))
    if (touches(t.from, t.to)) after.push_back(t);
  std::ranges::sort(after);
  return after;
}

// The page's marks after a reply that comes with no edit (the text is the same): the whole set
// replaced when it has no changed range, else the range patched.
inline std::vector<Mark> laid(const std::vector<Mark>& before, const HighlightResponse& reply) {
  if (!reply.changed_range) return marks_of(reply.tokens);
  return patched(before, SyntaxEdit{}, reply);
}

}  // namespace quorlix::syntax::test_marks
