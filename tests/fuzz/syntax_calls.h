// Random sequences of the page's highlight calls on one syntax registry. The fuzz target draws
// its choices from the fuzzer's bytes, the seeded run of the syntax tests from a seeded
// generator; both run the same steps and checks.
//
// A step highlights a random text in full, applies an edit or forgets a key. An edit is the true
// edit of a random change of the text the key's tree was parsed from, or that edit with one field
// set at random, or an edit for a key without a tree. Checks: every call answers (a call that
// never does is caught by whoever runs the sequence: libFuzzer's -timeout, the test's deadline);
// tokens and changed ranges lie within the text sent; a true edit is applied; a refused edit
// leaves the tree as it was, so the next true edit from that tree's text still applies.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <variant>

#include "syntax/registry.h"

namespace quorlix::fuzz {

// Where a sequence takes its choices from.
class Choices {
 public:
  virtual ~Choices() = default;
  // A number in [0, n), n > 0.
  virtual std::uint64_t below(std::uint64_t n) = 0;
  // Whether the sequence should end.
  [[nodiscard]] virtual bool done() const = 0;
  bool one_in(std::uint64_t n) { return below(n) == 0; }
};

// Choices read from a fuzz input, a byte at a time; the sequence ends with the input.
class ByteChoices final : public Choices {
 public:
  ByteChoices(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint64_t below(std::uint64_t n) override {
    std::uint64_t v = 0;
    for (std::uint64_t range = 1; range < n && at_ < size_; range <<= 8) v = (v << 8) | data_[at_++];
    return v % n;
  }
  [[nodiscard]] bool done() const override { return at_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Choices from a seeded generator; the runner decides how many steps.
class SeededChoices final : public Choices {
 public:
  explicit SeededChoices(std::uint64_t seed) : random_(seed) {}
  std::uint64_t below(std::uint64_t n) override { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(random_); }
  [[nodiscard]] bool done() const override { return false; }

 private:
  std::mt19937_64 random_;
};

class SyntaxCallSequence {
 public:
  // A failed check: what was wrong, for the runner to report.
  using Fail = void (*)(const char* what);
  explicit SyntaxCallSequence(Fail fail) : fail_(fail) {}

  // One call. Returns which kind ran: 0 highlight, 1 true edit, 2 changed edit, 3 edit of a
  // key without a tree, 4 forget.
  int step(Choices& c) {
    const std::string key(kKeys[c.below(std::size(kKeys))]);
    const auto known = trees_.find(key);
    const auto pick = c.below(16);
    if (pick < 3) return highlight(c, key), 0;
    if (pick == 3) {
      if (!syntax::forget_syntax_state(registry_, key)) fail_("forget answers");
      trees_.erase(key);
      return 4;
    }
    if (known == trees_.end()) return edit_without_tree(c, key), 3;
    return edit(c, key, known->second);
  }

  [[nodiscard]] std::size_t refused() const { return refused_; }

 private:
  static constexpr std::array<std::string_view, 6> kKeys{"a.rs", "b.json", "c.py", "d.js", "e.md", "f"};
  static constexpr std::array<std::string_view, 34> kPieces{
      "fn ", "let ", "x",    "y1",   " = ", "1",  "2.5", "\"", "'",  "{",  "}",  "(", ")",        "[",
      "]",   ";",    ",",    ":",    "\n",  "\n", " ",   "  ", "//", "/*", "*/", "#", "\xC3\xA9", "\xE2\x82\xAC",
      "\t",  "def ", "null", "true", "<",   "\\"};
  static constexpr std::array<std::string_view, 5> kOverrides{"Rust", "Python", "JSON", "Markdown", "JavaScript (JSX)"};

  static std::string text(Choices& c, std::uint64_t most) {
    std::string out;
    for (auto n = c.below(most + 1); n > 0; --n) out += kPieces[c.below(std::size(kPieces))];
    return out;
  }

  struct Position {
    std::uint64_t row = 0, col = 0;
  };
  static Position position(std::string_view text, std::uint64_t at) {
    const auto before = text.substr(0, at);
    const auto lf = before.rfind('\n');
    return {static_cast<std::uint64_t>(std::ranges::count(before, '\n')), lf == std::string_view::npos ? at : at - lf - 1};
  }

  void check_response(const syntax::HighlightResponse& r, std::string_view sent) {
    std::uint64_t last_start = 0, last_end = 0;
    for (const auto& t : r.tokens) {
      if (t.start_byte > t.end_byte || t.end_byte > sent.size()) fail_("a token lies within the text");
      if (t.start_byte < last_start || (t.start_byte == last_start && t.end_byte < last_end)) fail_("tokens are sorted");
      last_start = t.start_byte, last_end = t.end_byte;
    }
    if (r.changed_range && (r.changed_range->start_byte > r.changed_range->end_byte || r.changed_range->end_byte > sent.size()))
      fail_("the changed range lies within the text");
  }

  void highlight(Choices& c, const std::string& key) {
    const std::string source = text(c, 60);
    std::optional<std::string> override_;
    if (c.one_in(3)) override_ = std::string(kOverrides[c.below(std::size(kOverrides))]);
    std::optional<std::uint64_t> start, end;
    if (c.one_in(3)) start = c.below(source.size() + 8);
    if (c.one_in(3)) end = c.below(source.size() + 8);
    auto r = syntax::highlight_document(registry_, key, source, start, end, override_);
    if (!r) return fail_("highlighting answers");
    check_response(*r, source);
    // An unhighlighted language leaves the key's state as it was.
    if (r->supported) trees_[key] = source;
  }

  void edit_without_tree(Choices& c, const std::string& key) {
    const std::string source = text(c, 60);
    const auto at = c.below(source.size() + 1);
    const auto [row, col] = position(source, at);
    auto r = syntax::apply_syntax_edit(registry_, key, source, syntax::SyntaxEdit{at, at, at, row, col, row, col, row, col});
    if (!r) return fail_("an edit of a key without a tree parses in full");
    check_response(*r, source);
    if (r->supported) trees_[key] = source;
  }

  int edit(Choices& c, const std::string& key, const std::string& old) {
    const auto start = c.below(old.size() + 1);
    const auto old_end = start + c.below(std::min<std::uint64_t>(old.size() - start, 24) + 1);
    const std::string inserted = text(c, 4);
    const std::string source = old.substr(0, start) + inserted + old.substr(old_end);
    const auto new_end = start + inserted.size();
    const auto s = position(old, start), o = position(old, old_end), n = position(source, new_end);
    std::array<std::uint64_t, 9> v{start, old_end, new_end, s.row, s.col, o.row, o.col, n.row, n.col};
    const bool changed = c.one_in(3);
    if (changed) {
      auto& field = v[c.below(v.size())];
      switch (c.below(5)) {
        case 0: field = c.below(old.size() + inserted.size() + 2); break;
        case 1: field += 1 + c.below(300); break;
        case 2: field -= std::min<std::uint64_t>(field, 1 + c.below(300)); break;
        case 3: field = std::uint64_t{std::numeric_limits<std::uint32_t>::max()} + 1 + c.below(2); break;
        default: field = v[c.below(v.size())]; break;
      }
    }
    const syntax::SyntaxEdit e{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]};
    auto r = syntax::apply_syntax_edit(registry_, key, source, e);
    if (r) {
      check_response(*r, source);
      trees_[key] = source;
    } else {
      if (!changed) fail_("the true edit of a change applies");
      if (!std::holds_alternative<syntax::EditMismatch>(r.error())) fail_("a changed edit is refused as a mismatch");
      ++refused_;
    }
    return changed ? 2 : 1;
  }

  Fail fail_;
  syntax::SyntaxRegistry registry_;
  std::map<std::string, std::string> trees_;  // key -> the text its tree was parsed from
  std::size_t refused_ = 0;
};

}  // namespace quorlix::fuzz
