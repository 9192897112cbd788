#include "syntax/engine.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>

#include "syntax/detail/grammars.h"
#include "syntax/detail/query.h"
#include "syntax/detail/ts_handles.h"

namespace quorlix::syntax {

struct SyntaxEngine::Impl {
  HighlightLanguage language;
  detail::ParserPtr parser;
  detail::HighlightQuery query;
  detail::TreePtr tree;  // of the last text parsed; none before the first parse
  // Where that text ends: its length, and the row and column after its last byte.
  std::uint64_t length = 0, end_row = 0, end_col = 0;
};

SyntaxEngine::SyntaxEngine(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SyntaxEngine::SyntaxEngine(SyntaxEngine&&) noexcept = default;
SyntaxEngine& SyntaxEngine::operator=(SyntaxEngine&&) noexcept = default;
SyntaxEngine::~SyntaxEngine() = default;

HighlightLanguage SyntaxEngine::language() const { return impl_->language; }
bool SyntaxEngine::has_tree() const { return impl_->tree != nullptr; }

std::string_view highlight_language_label(HighlightLanguage language) {
  static constexpr std::string_view kLabels[kHighlightLanguageCount] = {"Rust",  "JavaScript", "TypeScript", "Tsx",  "Python", "Json",
                                                                        "Go",    "C",          "Cpp",        "Java", "Ruby",   "Php",
                                                                        "Shell", "Yaml",       "Toml",       "Html", "Css",    "Sql"};
  return kLabels[static_cast<std::size_t>(language)];
}

namespace {

// Grammars older than 13 lack what highlighting relies on; 15 is newer than the shipped queries.
constexpr std::uint32_t kMinGrammarAbi = 13;
constexpr std::uint32_t kMaxGrammarAbi = 14;

const char* read_whole_rest(void* payload, std::uint32_t byte_index, TSPoint, std::uint32_t* bytes_read) {
  const auto* text = static_cast<const std::string_view*>(payload);
  if (byte_index >= text->size()) {
    *bytes_read = 0;
    return "";
  }
  *bytes_read = static_cast<std::uint32_t>(text->size() - byte_index);
  return text->data() + byte_index;
}

// Each language's highlight query is compiled once per process and shared by its engines: the
// compile took up to 31 ms (C++) for every document opened, under the registry's lock. The lock
// here is a leaf: nothing else is taken while it is held.
Result<detail::HighlightQuery> highlight_query_of(HighlightLanguage language, const TSLanguage* grammar) {
  static std::mutex mutex;  // guards compiled
  static std::array<std::optional<detail::HighlightQuery>, kHighlightLanguageCount> compiled;
  std::lock_guard lock(mutex);
  auto& slot = compiled[static_cast<std::size_t>(language)];
  if (!slot) {
    auto query = detail::HighlightQuery::compile(grammar, detail::highlights_query_of(language));
    if (!query) return std::unexpected(std::move(query).error());
    slot = std::move(*query);
  }
  return slot->share();
}

struct StopWatch {
  const StopCheck* stop;
  bool stopped = false;
};

bool stop_asked(TSParseState* state) {
  auto* watch = static_cast<StopWatch*>(state->payload);
  watch->stopped = watch->stopped || (*watch->stop)();
  return watch->stopped;
}

// No tree when `stop` gave the parse up (`stopped` then says so). The parser then holds the
// halted parse, which the next call would resume: it must be reset or dropped first.
detail::TreePtr parse(TSParser* parser, const TSTree* old_tree, std::string_view text, const StopCheck* stop = nullptr,
                      bool* stopped = nullptr) {
  TSInput input{};
  input.payload = &text;
  input.read = read_whole_rest;
  input.encoding = TSInputEncodingUTF8;
  if (!stop) return detail::TreePtr(ts_parser_parse(parser, old_tree, input));
  StopWatch watch{stop};
  TSParseOptions options{};
  options.payload = &watch;
  options.progress_callback = stop_asked;
  detail::TreePtr tree(ts_parser_parse_with_options(parser, old_tree, input, options));
  if (stopped) *stopped = watch.stopped;
  return tree;
}

TSPoint point(std::uint64_t row, std::uint64_t col) { return {static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(col)}; }

struct Position {
  std::uint64_t row = 0, col = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

// The position after `text` for a text that starts at `from`: each line feed starts a row.
Position advance(Position from, std::string_view text) {
  const auto rows = static_cast<std::uint64_t>(std::ranges::count(text, '\n'));
  if (rows == 0) return {from.row, from.col + text.size()};
  return {from.row + rows, text.size() - text.rfind('\n') - 1};
}

constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();

std::string text_of(std::uint64_t n) { return std::to_string(n); }

// The bytes whose tokens are all those meeting or touching `range`: a query meets only what
// overlaps its range.
ChangedRange with_neighbours(ChangedRange range) {
  return {range.start_byte == 0 ? 0 : range.start_byte - 1, std::min(range.end_byte + 1, kMax32)};
}

// The tokens of `tree` touching `changed`, which grows to cover every token of a match meeting
// it that `edited` (the old tree, already shifted by the edit) and `tree` do not share.
//
// The page replaces every highlight touching the changed range, ends included, so the reply
// carries every token touching it: a token the edit shortened to end there, or one just after a
// typed character, merely touches. The library's changed ranges can stop short of a token next
// to them whose extent changed (seen after error recovery). And a pattern can colour a node by
// another one it holds: the name of a declaration whose value became an arrow function is a
// function, though its own syntax did not change. The query reports such a match whole when the
// range meets any part of it, so comparing the two trees' matches there finds what to re-send,
// up to the enclosing node the pattern depends on.
std::vector<HighlightToken> tokens_touching(const detail::HighlightQuery& query, const TSTree* edited, const TSTree* tree,
                                            std::string_view text, ChangedRange& changed) {
  auto by_range_then_name = [](const HighlightToken& a, const HighlightToken& b) {
    return std::tie(a.start_byte, a.end_byte, a.capture) < std::tie(b.start_byte, b.end_byte, b.capture);
  };
  for (;;) {
    auto tokens = query.collect(tree, text, with_neighbours(changed));
    // Tokens of nodes holding the edit are in the range whatever the old tree says of them, so
    // reading them in the new text is as good as any.
    auto before = query.collect(edited, text, with_neighbours(changed));
    auto after = tokens;
    std::ranges::sort(before, by_range_then_name);
    std::ranges::sort(after, by_range_then_name);
    std::vector<HighlightToken> differ;
    std::ranges::set_symmetric_difference(before, after, std::back_inserter(differ), by_range_then_name);
    ChangedRange grown = changed;
    for (const auto& t : differ) {
      grown.start_byte = std::min(grown.start_byte, t.start_byte);
      grown.end_byte = std::max(grown.end_byte, t.end_byte);
    }
    if (grown == changed) return tokens;
    changed = grown;
  }
}

}  // namespace

Result<CheckedEdit, EditMismatch> check_edit(const SyntaxEngine& engine, std::string_view text, const SyntaxEdit& edit) {
  using F = EditField;
  const auto& e = *engine.impl_;
  const std::uint64_t values[] = {edit.start_byte,  edit.old_end_byte, edit.new_end_byte, edit.start_row,  edit.start_col,
                                  edit.old_end_row, edit.old_end_col,  edit.new_end_row,  edit.new_end_col};
  for (std::size_t i = 0; i < std::size(values); ++i)
    if (values[i] > kMax32) return std::unexpected(EditMismatch{static_cast<F>(i), values[i], "at most " + text_of(kMax32)});
  auto refuse = [](F field, std::uint64_t value, std::string expected) {
    return std::unexpected(EditMismatch{field, value, std::move(expected)});
  };

  const std::uint64_t start = edit.start_byte, old_end = edit.old_end_byte, new_end = edit.new_end_byte;
  const bool checks_old = e.tree != nullptr;
  if (old_end < start) return refuse(F::old_end_byte, old_end, "at least startByte (" + text_of(start) + ")");
  if (checks_old && old_end > e.length)
    return refuse(F::old_end_byte, old_end, "at most " + text_of(e.length) + ", the length of the text last parsed");
  if (new_end < start) return refuse(F::new_end_byte, new_end, "at least startByte (" + text_of(start) + ")");
  if (new_end > text.size()) return refuse(F::new_end_byte, new_end, "at most " + text_of(text.size()) + ", the length of the new text");
  // The bytes after the edit are the same in both texts, so there are as many of them.
  if (checks_old && text.size() - new_end != e.length - old_end)
    return refuse(F::new_end_byte, new_end,
                  "to leave as many bytes after it in the new text as oldEndByte leaves in the text last parsed (" +
                      text_of(e.length - old_end) + ")");

  // The text before the edit is the same in both texts, so the new one tells where it starts.
  const Position at_start = advance({}, text.substr(0, start));
  if (edit.start_row != at_start.row) return refuse(F::start_row, edit.start_row, text_of(at_start.row));
  if (edit.start_col != at_start.col) return refuse(F::start_col, edit.start_col, text_of(at_start.col));
  const Position at_new_end = advance(at_start, text.substr(start, new_end - start));
  if (edit.new_end_row != at_new_end.row) return refuse(F::new_end_row, edit.new_end_row, text_of(at_new_end.row));
  if (edit.new_end_col != at_new_end.col) return refuse(F::new_end_col, edit.new_end_col, text_of(at_new_end.col));
  const std::string_view after = text.substr(new_end);
  const Position text_end = advance(at_new_end, after);

  if (checks_old) {
    // The old end lies as far before the old text's end as the new end before the new one's:
    // as many rows, and on the last row as many columns when no line feed follows it.
    const std::uint64_t rows_after = text_end.row - at_new_end.row;
    if (rows_after > e.end_row)
      return refuse(F::new_end_byte, new_end,
                    "with no more line feeds after it than the text last parsed has (" + text_of(e.end_row) + ")");
    const std::uint64_t old_end_row = e.end_row - rows_after;
    if (edit.old_end_row != old_end_row) return refuse(F::old_end_row, edit.old_end_row, text_of(old_end_row));
    // The replaced bytes hold at least one line feed per row they span.
    const std::uint64_t replaced = old_end - start;
    if (old_end_row < edit.start_row || old_end_row - edit.start_row > replaced)
      return refuse(F::old_end_byte, old_end, "on row " + text_of(old_end_row) + " of the text last parsed");
    const std::uint64_t rows_replaced = old_end_row - edit.start_row;
    if (rows_after == 0) {
      if (after.size() > e.end_col)
        return refuse(F::new_end_byte, new_end,
                      "with no more bytes after it than the last row of the text last parsed (" + text_of(e.end_col) + ")");
      const std::uint64_t col = e.end_col - after.size();
      if (edit.old_end_col != col) return refuse(F::old_end_col, edit.old_end_col, text_of(col));
    }
    if (rows_replaced == 0 && edit.old_end_col != edit.start_col + replaced)
      return refuse(F::old_end_col, edit.old_end_col, text_of(edit.start_col + replaced));
    if (rows_replaced > 0 && edit.old_end_col > replaced - rows_replaced)
      return refuse(F::old_end_col, edit.old_end_col, "at most " + text_of(replaced - rows_replaced));
  }

  CheckedEdit checked;
  checked.edit_ = edit;
  checked.old_length_ = e.length;
  checked.new_length_ = text.size();
  checked.end_row_ = text_end.row;
  checked.end_col_ = text_end.col;
  return checked;
}

Result<SyntaxEngine> new_syntax_engine(HighlightLanguage language) {
  const TSLanguage* grammar = detail::grammar_of(language);
  detail::ParserPtr parser(ts_parser_new());
  const std::uint32_t abi = grammar ? ts_language_abi_version(grammar) : 0;
  if (abi < kMinGrammarAbi || abi > kMaxGrammarAbi || !ts_parser_set_language(parser.get(), grammar)) {
    return std::unexpected(std::string("bundled grammar failed to load into tree-sitter Parser"));
  }
  auto query = highlight_query_of(language, grammar);
  if (!query) return std::unexpected(std::string("bundled highlights.scm failed to compile"));
  return SyntaxEngine(std::make_unique<SyntaxEngine::Impl>(SyntaxEngine::Impl{language, std::move(parser), std::move(*query), nullptr}));
}

Result<std::vector<HighlightToken>> parse_and_highlight(SyntaxEngine& engine, std::string_view text) {
  auto& e = *engine.impl_;
  auto tree = parse(e.parser.get(), nullptr, text);
  if (!tree) return std::unexpected(std::string("tree-sitter parse returned no tree"));
  auto tokens = e.query.collect(tree.get(), text, std::nullopt);
  e.tree = std::move(tree);
  const Position end = advance({}, text);
  e.length = text.size(), e.end_row = end.row, e.end_col = end.col;
  return tokens;
}

Result<std::optional<std::vector<HighlightToken>>> parse_afresh(SyntaxEngine& engine, std::string_view text, const StopCheck& stop,
                                                                const ReplaceTree& replace, Leftovers& leftovers) {
  auto& e = *engine.impl_;
  // A parser of its own, new each time: one given up halfway never touches the edits' parser,
  // and a parser that had parsed the document from scratch before, with edits between, gave a
  // tree that took the next edits twice as long (a 1 MiB Rust text: 40 against 17 ms).
  detail::ParserPtr parser(ts_parser_new());
  if (!ts_parser_set_language(parser.get(), ts_parser_language(e.parser.get())))
    return std::unexpected(std::string("bundled grammar failed to load into tree-sitter Parser"));
  bool stopped = false;
  auto tree = parse(parser.get(), nullptr, text, &stop, &stopped);
  if (!tree) {
    // Resetting a parse halted late frees most of a tree; the parser goes with it instead.
    leftovers = std::make_shared<detail::ParserPtr>(std::move(parser));
    if (stopped) return std::nullopt;
    return std::unexpected(std::string("tree-sitter parse returned no tree"));
  }
  auto tokens = e.query.collect_unless(tree.get(), text, stop);
  if (!tokens) {
    leftovers = std::make_shared<detail::TreePtr>(std::move(tree));
    return std::nullopt;
  }
  // Even a new parser's tree is slower to edit than one kept through edits (a 1 MiB Rust text:
  // 25 against 15 ms to parse an edit, 16 against 11 to compare the trees), so a kept tree whose
  // highlights are still right stays.
  const bool replacing = replace(*tokens);
  if (e.tree && e.length == text.size() && !replacing) {
    leftovers = std::make_shared<detail::TreePtr>(std::move(tree));
    return tokens;
  }
  leftovers = std::make_shared<detail::TreePtr>(std::exchange(e.tree, std::move(tree)));
  const Position end = advance({}, text);
  e.length = text.size(), e.end_row = end.row, e.end_col = end.col;
  return tokens;
}

Result<EditHighlights> reparse_after_edit(SyntaxEngine& engine, std::string_view text, const CheckedEdit& checked) {
  auto& e = *engine.impl_;
  if (!e.tree) return std::unexpected(std::string("syntax engine has no tree to edit"));
  // Checked against this tree and this text, not another.
  if (checked.old_length_ != e.length || checked.new_length_ != text.size())
    return std::unexpected(std::string("syntax edit was checked against another text"));
  const SyntaxEdit& edit = checked.edit_;
  TSInputEdit input_edit{};
  input_edit.start_byte = static_cast<std::uint32_t>(edit.start_byte);
  input_edit.old_end_byte = static_cast<std::uint32_t>(edit.old_end_byte);
  input_edit.new_end_byte = static_cast<std::uint32_t>(edit.new_end_byte);
  input_edit.start_point = point(edit.start_row, edit.start_col);
  input_edit.old_end_point = point(edit.old_end_row, edit.old_end_col);
  input_edit.new_end_point = point(edit.new_end_row, edit.new_end_col);
  ts_tree_edit(e.tree.get(), &input_edit);

  auto tree = parse(e.parser.get(), e.tree.get(), text);
  if (!tree) {
    // The stored tree already carries the edit; a full parse is the only sound next step.
    e.tree.reset();
    return std::unexpected(std::string("tree-sitter incremental parse returned no tree"));
  }
  std::uint32_t count = 0;
  TSRange* ranges = ts_tree_get_changed_ranges(e.tree.get(), tree.get(), &count);
  // The library reports where the syntax differs, which can leave out the edit itself: a token
  // that only grew or shrank there (an identifier typed on) has the same syntax. Its highlight
  // changed all the same, so the edited bytes are always part of the range.
  ChangedRange changed{edit.start_byte, edit.new_end_byte};
  for (std::uint32_t i = 0; i < count; ++i) {
    changed.start_byte = std::min<std::uint64_t>(changed.start_byte, ranges[i].start_byte);
    changed.end_byte = std::max<std::uint64_t>(changed.end_byte, ranges[i].end_byte);
  }
  std::free(ranges);
  auto tokens = tokens_touching(e.query, e.tree.get(), tree.get(), text, changed);
  e.tree = std::move(tree);
  e.length = text.size(), e.end_row = checked.end_row_, e.end_col = checked.end_col_;
  return EditHighlights{std::move(tokens), changed};
}

}  // namespace quorlix::syntax
