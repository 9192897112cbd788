#include "syntax/registry.h"

#include <array>
#include <utility>

#include "host/args.h"
#include "langdetect/langdetect.h"

namespace quorlix::syntax {

namespace {

HighlightResponse unsupported() { return {}; }

std::vector<HighlightToken> overlapping(std::vector<HighlightToken> tokens, std::uint64_t start, std::uint64_t end) {
  // Empty tokens at either edge overlap nothing and go too.
  std::erase_if(tokens, [&](const HighlightToken& t) { return !(t.start_byte < end && t.end_byte > start); });
  return tokens;
}

Json token_json(const HighlightToken& t) {
  Json j = Json::object();
  j["startByte"] = t.start_byte;
  j["endByte"] = t.end_byte;
  j["capture"] = std::string(t.capture);
  return j;
}

constexpr std::array<std::string_view, 9> kEditKeys{"startByte", "oldEndByte", "newEndByte",
                                                    "startRow",  "startCol",   "oldEndRow",
                                                    "oldEndCol", "newEndRow",  "newEndCol"};

SyntaxEdit edit_from(const std::array<std::uint64_t, 9>& v) {
  return {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]};
}

}  // namespace

std::optional<HighlightLanguage> highlight_language_from_name(std::string_view name) {
  using L = HighlightLanguage;
  static constexpr std::pair<std::string_view, L> kNames[] = {
      {"Rust", L::Rust},       {"JavaScript", L::JavaScript}, {"JavaScript (JSX)", L::JavaScript},
      {"TypeScript", L::TypeScript}, {"TypeScript (TSX)", L::Tsx}, {"Python", L::Python},
      {"JSON", L::Json},       {"Go", L::Go},       {"C", L::C},          {"C++", L::Cpp},
      {"Java", L::Java},       {"Ruby", L::Ruby},   {"PHP", L::Php},      {"Shell", L::Shell},
      {"YAML", L::Yaml},       {"TOML", L::Toml},   {"HTML", L::Html},    {"CSS", L::Css},
      {"SQL", L::Sql},
  };
  for (const auto& [display, language] : kNames)
    if (display == name) return language;
  return std::nullopt;
}

Result<HighlightResponse> highlight_document(SyntaxRegistry& registry, const std::string& key,
                                             std::string_view source, std::optional<std::uint64_t> start_byte,
                                             std::optional<std::uint64_t> end_byte,
                                             const std::optional<std::string>& language_override) {
  // Detection happens before the lock: it needs none.
  std::optional<HighlightLanguage> language;
  if (language_override) {
    language = highlight_language_from_name(*language_override);
  } else {
    const auto name = langdetect::file_name_component(key).value_or(std::string());
    language = highlight_language_from_name(
        langdetect::detect_file_language(name, langdetect::text_head(source)).language);
  }
  if (!language) return unsupported();

  std::vector<HighlightToken> tokens;
  {
    auto engines = registry.engines.lock(kRegistryPoisoned);
    if (!engines) return std::unexpected(engines.error());
    auto& map = **engines;
    auto it = map.find(key);
    if (it == map.end() || it->second.language() != *language) {
      auto engine = new_syntax_engine(*language);
      if (!engine) return std::unexpected(engine.error());
      if (it == map.end()) {
        it = map.emplace(key, std::move(*engine)).first;
      } else {
        it->second = std::move(*engine);
      }
    }
    auto parsed = parse_and_highlight(it->second, source);
    if (!parsed) return std::unexpected(parsed.error());
    tokens = std::move(*parsed);
  }
  HighlightResponse response;
  response.supported = true;
  response.language = language;
  response.tokens = overlapping(std::move(tokens), start_byte.value_or(0), end_byte.value_or(source.size()));
  return response;
}

Result<HighlightResponse> apply_syntax_edit(SyntaxRegistry& registry, const std::string& key,
                                            std::string_view new_source, const SyntaxEdit& edit) {
  const ChangedRange whole{0, new_source.size()};
  {
    auto engines = registry.engines.lock(kRegistryPoisoned);
    if (!engines) return std::unexpected(engines.error());
    auto& map = **engines;
    if (auto it = map.find(key); it != map.end()) {
      HighlightResponse response;
      response.supported = true;
      if (it->second.has_tree()) {
        auto edited = reparse_after_edit(it->second, new_source, edit);
        if (!edited) return std::unexpected(edited.error());
        response.tokens = std::move(edited->tokens);
        response.changed_range = edited->changed;
      } else {
        auto parsed = parse_and_highlight(it->second, new_source);
        if (!parsed) return std::unexpected(parsed.error());
        response.tokens = std::move(*parsed);
        response.changed_range = whole;
      }
      return response;
    }
  }
  // Unknown key: highlight_document takes the lock again itself.
  auto response = highlight_document(registry, key, new_source, std::nullopt, std::nullopt, std::nullopt);
  if (response && response->supported) response->changed_range = whole;
  return response;
}

Result<void> forget_syntax_state(SyntaxRegistry& registry, const std::string& key) {
  auto engines = registry.engines.lock(kRegistryPoisoned);
  if (!engines) return std::unexpected(engines.error());
  (*engines)->erase(key);
  return {};
}

Json highlight_response_json(const HighlightResponse& response) {
  auto tokens = Json::array();
  for (const auto& t : response.tokens) tokens.push_back(token_json(t));
  Json j = Json::object();
  j["supported"] = response.supported;
  j["language"] = response.language ? Json(highlight_language_label(*response.language)) : Json(nullptr);
  j["tokens"] = std::move(tokens);
  j["changedRange"] = response.changed_range
                          ? Json{{"startByte", response.changed_range->start_byte},
                                 {"endByte", response.changed_range->end_byte}}
                          : Json(nullptr);
  return j;
}

// A short array fails before any element and elements left over only after the nine are read;
// an object is read key by key, so a bad value and an absent key are reported in field order.
Result<SyntaxEdit> parse_syntax_edit(const Json& value) {
  const host::RecordShape shape{"SyntaxEdit", kEditKeys, {}, host::ArrayFaults::short_first, host::ObjectFaults::by_field};
  auto v = host::read_record_values<std::uint64_t, 9>(value, shape, [](const Json& field) { return host::json_u64(field, "u64"); });
  if (!v) return std::unexpected(v.error());
  return edit_from(*v);
}

}  // namespace quorlix::syntax
