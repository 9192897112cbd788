/*
 * Gives each HighlightLanguage its tree-sitter grammar and the text of its highlights query. Both
 * are plain switches over the same enumerators. TypeScript and Tsx keep separate grammars but
 * share one query. The C++ query is the C query followed by the C++ one, joined once and kept for
 * the life of the program.
 */
#include "syntax/detail/grammars.h"

#include <string>

namespace quorlix::syntax::detail {

// Returns the grammar for the language; the nullptr after the switch is reached only for a value
// that matches no enumerator, such as one cast from an out-of-range integer.
const TSLanguage* grammar_of(HighlightLanguage language) {
  switch (language) {
    case HighlightLanguage::Rust: return tree_sitter_rust();
    case HighlightLanguage::JavaScript: return tree_sitter_javascript();
    case HighlightLanguage::TypeScript: return tree_sitter_typescript();
    case HighlightLanguage::Tsx: return tree_sitter_tsx();
    case HighlightLanguage::Python: return tree_sitter_python();
    case HighlightLanguage::Json: return tree_sitter_json();
    case HighlightLanguage::Go: return tree_sitter_go();
    case HighlightLanguage::C: return tree_sitter_c();
    case HighlightLanguage::Cpp: return tree_sitter_cpp();
    case HighlightLanguage::Java: return tree_sitter_java();
    case HighlightLanguage::Ruby: return tree_sitter_ruby();
    case HighlightLanguage::Php: return tree_sitter_php();
    case HighlightLanguage::Shell: return tree_sitter_bash();
    case HighlightLanguage::Yaml: return tree_sitter_yaml();
    case HighlightLanguage::Toml: return tree_sitter_toml();
    case HighlightLanguage::Html: return tree_sitter_html();
    case HighlightLanguage::Css: return tree_sitter_css();
    case HighlightLanguage::Sql: return tree_sitter_sql();
  }
  return nullptr;
}

std::string_view highlights_query_of(HighlightLanguage language) {
  switch (language) {
    case HighlightLanguage::Rust: return krust_highlights;
    case HighlightLanguage::JavaScript: return kjavascript_highlights;
    // TypeScript documents get the TypeScript query alone, without the JavaScript one it extends.
    case HighlightLanguage::TypeScript:
    case HighlightLanguage::Tsx: return ktypescript_highlights;
    case HighlightLanguage::Python: return kpython_highlights;
    case HighlightLanguage::Json: return kjson_highlights;
    case HighlightLanguage::Go: return kgo_highlights;
    case HighlightLanguage::C: return kc_highlights;
    // Returns a view into the function-local string built on first use, so it stays valid for the
    // rest of the program.
    case HighlightLanguage::Cpp: return build_cpp_highlights_query();
    case HighlightLanguage::Java: return kjava_highlights;
    case HighlightLanguage::Ruby: return kruby_highlights;
    case HighlightLanguage::Php: return kphp_highlights;
    case HighlightLanguage::Shell: return kbash_highlights;
    case HighlightLanguage::Yaml: return kyaml_highlights;
    case HighlightLanguage::Toml: return ktoml_highlights;
    case HighlightLanguage::Html: return khtml_highlights;
    case HighlightLanguage::Css: return kcss_highlights;
    case HighlightLanguage::Sql: return ksql_highlights;
  }
  // An empty view, for a value that matches no enumerator.
  return {};
}

}  // namespace quorlix::syntax::detail

namespace quorlix::syntax {

// The newline keeps the last C pattern and the first C++ pattern on separate lines when the C text
// does not end in one. The returned view points into the static string, so callers may keep it.
std::string_view build_cpp_highlights_query() {
  // The C++ grammar's query only adds to the C one; a function-local static is the once-only,
  // thread-safe initialisation.
  static const std::string text = std::string(detail::kc_highlights) + "\n" + std::string(detail::kcpp_highlights);
  return text;
}

}  // namespace quorlix::syntax
