#include "syntax/engine.h"

#include <cstdlib>

#include "syntax/detail/grammars.h"
#include "syntax/detail/query.h"
#include "syntax/detail/ts_handles.h"

namespace quorlix::syntax {

struct SyntaxEngine::Impl {
  HighlightLanguage language;
  detail::ParserPtr parser;
  detail::HighlightQuery query;
  detail::TreePtr tree;  // of the last text parsed; none before the first parse
};

SyntaxEngine::SyntaxEngine(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SyntaxEngine::SyntaxEngine(SyntaxEngine&&) noexcept = default;
SyntaxEngine& SyntaxEngine::operator=(SyntaxEngine&&) noexcept = default;
SyntaxEngine::~SyntaxEngine() = default;

HighlightLanguage SyntaxEngine::language() const { return impl_->language; }
bool SyntaxEngine::has_tree() const { return impl_->tree != nullptr; }

std::string_view highlight_language_label(HighlightLanguage language) {
  static constexpr std::string_view kLabels[kHighlightLanguageCount] = {
      "Rust", "JavaScript", "TypeScript", "Tsx", "Python", "Json", "Go", "C", "Cpp",
      "Java", "Ruby", "Php", "Shell", "Yaml", "Toml", "Html", "Css", "Sql"};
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

detail::TreePtr parse(TSParser* parser, const TSTree* old_tree, std::string_view text) {
  TSInput input{};
  input.payload = &text;
  input.read = read_whole_rest;
  input.encoding = TSInputEncodingUTF8;
  return detail::TreePtr(ts_parser_parse(parser, old_tree, input));
}

TSPoint point(std::uint64_t row, std::uint64_t col) {
  return {static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(col)};
}

}  // namespace

Result<SyntaxEngine> new_syntax_engine(HighlightLanguage language) {
  const TSLanguage* grammar = detail::grammar_of(language);
  detail::ParserPtr parser(ts_parser_new());
  const std::uint32_t abi = grammar ? ts_language_abi_version(grammar) : 0;
  if (abi < kMinGrammarAbi || abi > kMaxGrammarAbi || !ts_parser_set_language(parser.get(), grammar)) {
    return std::unexpected(std::string("bundled grammar failed to load into tree-sitter Parser"));
  }
  auto query = detail::HighlightQuery::compile(grammar, detail::highlights_query_of(language));
  if (!query) return std::unexpected(std::string("bundled highlights.scm failed to compile"));
  return SyntaxEngine(std::make_unique<SyntaxEngine::Impl>(
      SyntaxEngine::Impl{language, std::move(parser), std::move(*query), nullptr}));
}

Result<std::vector<HighlightToken>> parse_and_highlight(SyntaxEngine& engine, std::string_view text) {
  auto& e = *engine.impl_;
  auto tree = parse(e.parser.get(), nullptr, text);
  if (!tree) return std::unexpected(std::string("tree-sitter parse returned no tree"));
  auto tokens = e.query.collect(tree.get(), text, std::nullopt);
  e.tree = std::move(tree);
  return tokens;
}

Result<EditHighlights> reparse_after_edit(SyntaxEngine& engine, std::string_view text, const SyntaxEdit& edit) {
  auto& e = *engine.impl_;
  if (!e.tree) return std::unexpected(std::string("syntax engine has no tree to edit"));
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
  ChangedRange changed{edit.start_byte, edit.new_end_byte};
  if (count > 0) {
    changed = {ranges[0].start_byte, ranges[0].end_byte};
    for (std::uint32_t i = 1; i < count; ++i) {
      changed.start_byte = std::min<std::uint64_t>(changed.start_byte, ranges[i].start_byte);
      changed.end_byte = std::max<std::uint64_t>(changed.end_byte, ranges[i].end_byte);
    }
  }
  std::free(ranges);
  auto tokens = e.query.collect(tree.get(), text, changed);
  e.tree = std::move(tree);
  return EditHighlights{std::move(tokens), changed};
}

}  // namespace quorlix::syntax
