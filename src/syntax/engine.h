// The parse state of one document: a parser of one grammar, its compiled highlights query and
// the tree of the last text parsed, turning text into byte-range highlight tokens.
//
// An engine has no lock of its own: its owner (the registry) uses it under the registry lock.
// Texts are UTF-8 and must stay below 4 GiB: the parser holds every offset in 32 bits.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quorlix::syntax {

// The highlighted grammars. No value stands for "none": that is an empty optional.
enum class HighlightLanguage : std::uint8_t {
  Rust = 0,
  JavaScript,
  TypeScript,
  Tsx,
  Python,
  Json,
  Go,
  C,
  Cpp,
  Java,
  Ruby,
  Php,
  Shell,
  Yaml,
  Toml,
  Html,
  Css,
  Sql,
};
inline constexpr int kHighlightLanguageCount = 18;

// "Rust", "JavaScript", "TypeScript", "Tsx", "Python", "Json", "Go", "C", "Cpp", ...: what replies carry.
[[nodiscard]] std::string_view highlight_language_label(HighlightLanguage language);

// One highlighted range of the parsed text: [start_byte, end_byte) and the query's capture name.
// Capture names are interned for the life of the process, so a token outlives its engine.
struct HighlightToken {
  std::uint64_t start_byte = 0;
  std::uint64_t end_byte = 0;
  std::string_view capture;

  friend bool operator==(const HighlightToken&, const HighlightToken&) = default;
};

// One edit of the text, as the page describes it; rows are 0-based, columns in bytes.
struct SyntaxEdit {
  std::uint64_t start_byte = 0, old_end_byte = 0, new_end_byte = 0;
  std::uint64_t start_row = 0, start_col = 0;
  std::uint64_t old_end_row = 0, old_end_col = 0;
  std::uint64_t new_end_row = 0, new_end_col = 0;
};

struct ChangedRange {
  std::uint64_t start_byte = 0;
  std::uint64_t end_byte = 0;  // exclusive

  friend bool operator==(const ChangedRange&, const ChangedRange&) = default;
};

class SyntaxEngine;
struct EditHighlights;

// What a parse from scratch leaves to free: the tree it replaced, or the tree or half-built
// parse of one given up. Freeing them takes tens of milliseconds on a large text, which the call
// that stopped the parse should not wait for; whoever holds them frees them where no one waits.
using Leftovers = std::shared_ptr<void>;

// Asked now and then during work that may be given up: true to give it up.
using StopCheck = std::function<bool()>;

// Asked with the tokens of a parse from scratch: true for its tree to replace the engine's.
using ReplaceTree = std::function<bool(const std::vector<HighlightToken>&)>;

// The fields of a SyntaxEdit, in their order.
enum class EditField : std::uint8_t {
  start_byte,
  old_end_byte,
  new_end_byte,
  start_row,
  start_col,
  old_end_row,
  old_end_col,
  new_end_row,
  new_end_col,
};

// Why an edit does not describe a change from the text an engine's tree was parsed from to the
// text after it: the first field found wrong, its value and what it should have been.
struct EditMismatch {
  EditField field;
  std::uint64_t value = 0;
  std::string expected;  // "at most 190, the length of the text last parsed"

  friend bool operator==(const EditMismatch&, const EditMismatch&) = default;
};

// An edit that check_edit found to fit one engine's tree and the text after the edit; only
// check_edit makes one, so no edit reaches a tree unchecked.
class CheckedEdit {
 public:
  [[nodiscard]] const SyntaxEdit& edit() const { return edit_; }

 private:
  friend Result<CheckedEdit, EditMismatch> check_edit(const SyntaxEngine&, std::string_view, const SyntaxEdit&);
  friend Result<EditHighlights> reparse_after_edit(SyntaxEngine&, std::string_view, const CheckedEdit&);
  CheckedEdit() = default;
  SyntaxEdit edit_;
  std::uint64_t old_length_ = 0, new_length_ = 0;
  std::uint64_t end_row_ = 0, end_col_ = 0;  // where the text after the edit ends
};

struct EditHighlights {
  std::vector<HighlightToken> tokens;  // of the matches that meet or touch `changed`
  ChangedRange changed;                // the edited bytes, the changed syntax and tokens at its ends
};

// Move-only; releasing it releases its tree, query and parser.
class SyntaxEngine {
 public:
  struct Impl;
  explicit SyntaxEngine(std::unique_ptr<Impl> impl);
  SyntaxEngine(SyntaxEngine&&) noexcept;
  SyntaxEngine& operator=(SyntaxEngine&&) noexcept;
  ~SyntaxEngine();

  [[nodiscard]] HighlightLanguage language() const;
  [[nodiscard]] bool has_tree() const;

 private:
  friend Result<std::vector<HighlightToken>> parse_and_highlight(SyntaxEngine&, std::string_view);
  friend Result<std::optional<std::vector<HighlightToken>>> parse_afresh(SyntaxEngine&, std::string_view, const StopCheck&,
                                                                         const ReplaceTree&, Leftovers&);
  friend Result<CheckedEdit, EditMismatch> check_edit(const SyntaxEngine&, std::string_view, const SyntaxEdit&);
  friend Result<EditHighlights> reparse_after_edit(SyntaxEngine&, std::string_view, const CheckedEdit&);
  std::unique_ptr<Impl> impl_;
};

// An engine without a tree. Fails only on a defect of the build: "bundled grammar failed to load
// into tree-sitter Parser" (ABI other than 13 or 14, or rejected) or "bundled highlights.scm
// failed to compile".
[[nodiscard]] Result<SyntaxEngine> new_syntax_engine(HighlightLanguage language);
// Parses `text` from scratch; every token of it, sorted by start then end byte. The tree
// becomes the engine's. Fails with "tree-sitter parse returned no tree" (the old tree is then
// kept).
[[nodiscard]] Result<std::vector<HighlightToken>> parse_and_highlight(SyntaxEngine& engine, std::string_view text);
// The same, given up as soon as `stop` answers true (asked while parsing and while collecting):
// none then, and the engine keeps its tree. A tree kept through edits can differ from what a
// parse from scratch gives (error recovery decides differently), so this is how the engine
// puts itself right. `replace` is asked with the fresh tokens whenever the parse gets that far;
// the fresh tree replaces the engine's only where it says so, or where the engine's tree is of
// another text length or missing: the edits after a parse from scratch are slower than on a tree
// kept through edits, so one that highlights alike is kept. `leftovers` receives what is left to
// free.
[[nodiscard]] Result<std::optional<std::vector<HighlightToken>>> parse_afresh(SyntaxEngine& engine, std::string_view text,
                                                                              const StopCheck& stop, const ReplaceTree& replace,
                                                                              Leftovers& leftovers);
// Whether `edit` describes a change from the text the engine's tree was parsed from to `text`:
// startByte <= oldEndByte <= that text's length, startByte <= newEndByte <= text's length, the
// same bytes after both ends, every value within 32 bits, and rows and columns those of the
// offsets (as far as the two texts tell). The parser trusts an edit entirely: one past the end
// of the old text can send the next reparse into an endless loop. Counts the line feeds of
// `text` once. Needs a tree (without one, nothing is checked against the old text).
[[nodiscard]] Result<CheckedEdit, EditMismatch> check_edit(const SyntaxEngine& engine, std::string_view text, const SyntaxEdit& edit);
// Needs a tree (else it fails with "syntax engine has no tree to edit") and an edit checked
// against it and `text`. Applies the edit to the tree, reparses `text` from it and returns the
// tokens of the matches meeting or touching the changed range. Fails with "tree-sitter
// incremental parse returned no tree"; the engine is then left without a tree, so the next
// edit parses in full.
[[nodiscard]] Result<EditHighlights> reparse_after_edit(SyntaxEngine& engine, std::string_view text, const CheckedEdit& edit);
// The C query, a line feed, then the C++ grammar's query; built once, safe from any thread.
[[nodiscard]] std::string_view build_cpp_highlights_query();

}  // namespace quorlix::syntax
