/*
 * Serves the page's highlight commands against one locked map from document key to a parser engine
 * and a record of the marks the page holds. highlight_document picks a grammar, makes or replaces
 * the key's engine, parses the whole text and resets the record. apply_syntax_edit reparses
 * incrementally and queues its reply in the record. settle_highlights parses from scratch and
 * sends only where the record differs from the fresh tokens. Both of those hold the lock for their
 * map work and release it before falling back to highlight_document for an unknown key, since that
 * function takes the lock itself.
 */
#include "syntax/registry.h"

#include <utility>

#include "langdetect/langdetect.h"

namespace quorlix::syntax {

namespace {

// Default-built: supported is false, with no language, tokens or changed range.
HighlightResponse unsupported() { return {}; }

// Keeps a token only when it shares at least one byte with [start, end): with start 10 and end 20,
// a token [20, 25) goes and [19, 25) stays.
std::vector<HighlightToken> overlapping(std::vector<HighlightToken> tokens, std::uint64_t start, std::uint64_t end) {
  // Empty tokens at either edge overlap nothing and go too.
  std::erase_if(tokens, [&](const HighlightToken& t) { return !(t.start_byte < end && t.end_byte > start); });
  return tokens;
}

}  // namespace

std::optional<HighlightLanguage> highlight_language_from_name(std::string_view name) {
  using L = HighlightLanguage;
  // Several display names may share one grammar: both JavaScript names map to JavaScript, while
  // the TSX name has a grammar of its own.
  static constexpr std::pair<std::string_view, L> kNames[] = {
      {"Rust", L::Rust},
      {"JavaScript", L::JavaScript},
      {"JavaScript (JSX)", L::JavaScript},
      {"TypeScript", L::TypeScript},
      {"TypeScript (TSX)", L::Tsx},
      {"Python", L::Python},
      {"JSON", L::Json},
      {"Go", L::Go},
      {"C", L::C},
      {"C++", L::Cpp},
      {"Java", L::Java},
      {"Ruby", L::Ruby},
      {"PHP", L::Php},
      {"Shell", L::Shell},
      {"YAML", L::Yaml},
      {"TOML", L::Toml},
      {"HTML", L::Html},
      {"CSS", L::Css},
      {"SQL", L::Sql},
  };
  // A name matching no entry exactly, a different case included, gives none, which
  // highlight_document answers as unsupported.
  for (const auto& [display, language] : kNames)
    if (display == name) return language;
  return std::nullopt;
}

Result<HighlightResponse> highlight_document(SyntaxRegistry& registry, const std::string& key, std::string_view source,
                                             std::optional<std::uint64_t> start_byte, std::optional<std::uint64_t> end_byte,
                                             const std::optional<std::string>& language_override) {
  // Detection happens before the lock: it needs none.
  std::optional<HighlightLanguage> language;
  // An override skips detection entirely; an override naming no grammar gives unsupported rather
  // than falling back to detection.
  if (language_override) {
    language = highlight_language_from_name(*language_override);
  } else {
    // A key with no last component is detected from an empty name and the head of the text.
    const auto name = langdetect::file_name_component(key).value_or(std::string());
    language = highlight_language_from_name(langdetect::detect_file_language(name, langdetect::text_head(source)).language);
  }
  // Returning before the lock means an unsupported language neither creates nor replaces the key's
  // entry.
  if (!language) return unsupported();

  std::vector<HighlightToken> tokens;
  {
    auto engines = registry.engines.lock(kRegistryPoisoned);
    if (!engines) return std::unexpected(engines.error());
    auto& map = **engines;
    auto it = map.find(key);
    // An engine is kept only when its grammar matches; on a language change the whole
    // SyntaxDocument is replaced, so the old page record goes with the old engine.
    if (it == map.end() || it->second.engine.language() != *language) {
      // If making the engine fails, the map is left as it was.
      auto engine = new_syntax_engine(*language);
      if (!engine) return std::unexpected(engine.error());
      if (it == map.end()) {
        it = map.emplace(key, SyntaxDocument{std::move(*engine), {}}).first;
      } else {
        it->second = SyntaxDocument{std::move(*engine), {}};
      }
    }
    // A full parse even when the engine already existed, so its tree is rebuilt from this text.
    auto parsed = parse_and_highlight(it->second.engine, source);
    if (!parsed) return std::unexpected(parsed.error());
    // Missing bounds default to 0 and the text's length.
    tokens = overlapping(std::move(*parsed), start_byte.value_or(0), end_byte.value_or(source.size()));
    // The page replaces all its highlights with these.
    it->second.shown.reset(tokens);
  }
  // Built after the lock is released; only replies from this function carry the language.
  HighlightResponse response;
  response.supported = true;
  response.language = language;
  response.tokens = std::move(tokens);
  return response;
}

Result<HighlightResponse, EditFailure> apply_syntax_edit(SyntaxRegistry& registry, const std::string& key, std::string_view new_source,
                                                         const SyntaxEdit& edit) {
  // The changed range for the two paths that answer with the whole text.
  const ChangedRange whole{0, new_source.size()};
  {
    auto engines = registry.engines.lock(kRegistryPoisoned);
    if (!engines) return std::unexpected(engines.error());
    auto& map = **engines;
    if (auto it = map.find(key); it != map.end()) {
      auto& [engine, shown] = it->second;
      HighlightResponse response;
      response.supported = true;
      // With a tree, the edit must fit it before the incremental reparse, and a failed check
      // returns before anything changes.
      if (engine.has_tree()) {
        auto checked = check_edit(engine, new_source, edit);
        if (!checked) return std::unexpected(std::move(checked.error()));
        auto edited = reparse_after_edit(engine, new_source, *checked);
        // A failed reparse leaves the page's marks unknown, so the next settle finds them wrong
        // over the whole text.
        if (!edited) {
          shown.forget();
          return std::unexpected(edited.error());
        }
        response.tokens = std::move(edited->tokens);
        response.changed_range = edited->changed;
        // Only queued: the marks are brought up to date when settle compares them.
        shown.record(edit, edited->changed, response.tokens);
      } else {
        // Without a tree the edit is neither checked nor used; the new text is parsed in full.
        auto parsed = parse_and_highlight(engine, new_source);
        if (!parsed) return std::unexpected(parsed.error());
        response.tokens = std::move(*parsed);
        response.changed_range = whole;
        shown.reset(response.tokens);
      }
      return response;
    }
  }
  // Unknown key: highlight_document takes the lock again itself.
  auto response = highlight_document(registry, key, new_source, std::nullopt, std::nullopt, std::nullopt);
  if (!response) return std::unexpected(std::move(response.error()));
  // An unsupported reply keeps no changed range.
  if (response->supported) response->changed_range = whole;
  return std::move(*response);
}

Result<Settled> settle_highlights(SyntaxRegistry& registry, const std::string& key, std::string_view source, const StopCheck& stop) {
  {
    auto engines = registry.engines.lock(kRegistryPoisoned);
    if (!engines) return std::unexpected(engines.error());
    auto& map = **engines;
    if (auto it = map.find(key); it != map.end()) {
      // Too large a text counts as settled with nothing sent, leaving the tree and the record as
      // its edits left them.
      if (source.size() > kSettleLimitBytes) return Settled{true, std::nullopt};
      auto& [engine, shown] = it->second;
      Leftovers leftovers;
      // The tree kept through edits stays unless the marks its edits gave the page are wrong.
      ShownHighlights::Comparison comparison;
      // parse_afresh calls this with the fresh tokens; the comparison is kept for use after the
      // call, and the lambda answers true where the page's marks differ.
      const auto compare = [&](const std::vector<HighlightToken>& tokens) {
        comparison = shown.compare(tokens, source.size(), stop);
        return comparison.differ.has_value();
      };
      auto fresh = parse_afresh(engine, source, stop, compare, leftovers);
      if (!fresh) return std::unexpected(fresh.error());
      // A false result means the parse was given up: not settled, and the leftovers go to the
      // caller.
      if (!*fresh) return Settled{false, std::nullopt, std::move(leftovers)};
      // Stopped while laying queued replies counts as given up too, and the fresh tokens do not
      // become the record.
      if (comparison.stopped) return Settled{false, std::nullopt, std::move(leftovers)};
      Settled settled{true, std::nullopt, std::move(leftovers)};
      if (comparison.differ) {
        HighlightResponse response;
        response.supported = true;
        response.changed_range = comparison.differ;
        // Only fresh tokens touching the differing range, ends included, are sent, matching how
        // the page replaces marks touching a reply's range.
        for (const auto& t : **fresh)
          if (touches(t, *comparison.differ)) response.tokens.push_back(t);
        settled.highlights = std::move(response);
      }
      // The record becomes all the fresh tokens whether or not anything was sent, since after
      // patching the page holds exactly those.
      shown.settle(std::move(**fresh));
      return settled;
    }
  }
  // Unknown key: a full highlight, which takes the lock itself.
  auto response = highlight_document(registry, key, source, std::nullopt, std::nullopt, std::nullopt);
  if (!response) return std::unexpected(std::move(response.error()));
  // An unknown key always counts as settled, carrying the full reply, which may be unsupported.
  return Settled{true, std::move(*response)};
}

// Erasing a key with no entry is not an error.
Result<void> forget_syntax_state(SyntaxRegistry& registry, const std::string& key) {
  auto engines = registry.engines.lock(kRegistryPoisoned);
  if (!engines) return std::unexpected(engines.error());
  (*engines)->erase(key);
  return {};
}

}  // namespace quorlix::syntax
