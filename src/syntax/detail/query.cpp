/*
 * Compiles a tree-sitter highlights query and reads, for each pattern, the text predicates of the
 * eq?, match? and any-of? families into TextPredicate records; other predicates are dropped. At
 * run time, run walks the matches, keeps those whose predicates pass in `passes`, and turns every
 * capture of a kept match into a token sorted by start and then end. Capture names are interned
 * into static storage, so a token's name view outlives the query that made it. share gives a copy
 * that takes over the compiled query, the names and the predicates, but compiles its own regular
 * expressions again from their stored patterns.
 */
#include "syntax/detail/query.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <set>
#include <span>

namespace quorlix::syntax::detail {

namespace {

// Words for compile's error text; TSQueryErrorNone, or any unnamed value, falls through to the
// plain "error".
const char* query_error_kind(TSQueryError error) {
  switch (error) {
    case TSQueryErrorSyntax: return "syntax error";
    case TSQueryErrorNodeType: return "unknown node type";
    case TSQueryErrorField: return "unknown field";
    case TSQueryErrorCapture: return "unknown capture";
    case TSQueryErrorStructure: return "impossible pattern";
    case TSQueryErrorLanguage: return "incompatible language";
    case TSQueryErrorNone: break;
  }
  return "error";
}

// One argument of a predicate. For a capture, `capture` is its capture id and `text` is empty. For
// a string, `text` holds its value and `capture` holds its string id.
struct Step {
  bool is_capture;
  std::uint32_t capture;
  std::string text;
};

// `args` no longer holds the operator name. The name sets two flags: "not-" makes `positive`
// false, and "any-" makes `match_all` false. Tracing (#eq? @a "self"): the kind is EqString, the
// capture is a, the strings hold "self", and both flags are true. With a capture as its second
// argument, (#not-eq? @a @b) becomes EqCapture with positive false and match_all true.
Result<TextPredicate> read_predicate(const std::string& op, std::span<const Step> args, std::uint32_t pattern) {
  const auto fail = [&](const std::string& why) -> Result<TextPredicate> {
    return std::unexpected("pattern " + std::to_string(pattern) + ": #" + op + " " + why);
  };
  TextPredicate p;
  if (op == "eq?" || op == "not-eq?" || op == "any-eq?" || op == "any-not-eq?") {
    if (args.size() != 2) return fail("takes 2 arguments");
    if (!args[0].is_capture) return fail("needs a capture as its first argument");
    p.capture = args[0].capture;
    if (args[1].is_capture) {
      p.kind = TextPredicate::Kind::EqCapture;
      p.other_capture = args[1].capture;
    } else {
      p.kind = TextPredicate::Kind::EqString;
      p.strings.push_back(args[1].text);
    }
    p.positive = op == "eq?" || op == "any-eq?";
    p.match_all = op == "eq?" || op == "not-eq?";
    return p;
  }
  if (op == "match?" || op == "not-match?" || op == "any-match?" || op == "any-not-match?") {
    if (args.size() != 2) return fail("takes 2 arguments");
    if (!args[0].is_capture) return fail("needs a capture as its first argument");
    if (args[1].is_capture) return fail("needs a string as its second argument");
    // The regular expression is compiled once, here, and a bad pattern ends the whole compile; its
    // source text is kept so share can compile it again.
    auto regex = Regex::compile(args[1].text);
    if (!regex) return fail(regex.error());
    p.kind = TextPredicate::Kind::Match;
    p.capture = args[0].capture;
    p.regex = std::move(*regex);
    p.pattern = args[1].text;
    p.positive = op == "match?" || op == "any-match?";
    p.match_all = op == "match?" || op == "not-match?";
    return p;
  }
  // any-of? / not-any-of?
  if (args.empty() || !args[0].is_capture) return fail("needs a capture as its first argument");
  p.kind = TextPredicate::Kind::AnyOf;
  p.capture = args[0].capture;
  for (const auto& a : args.subspan(1)) {
    if (a.is_capture) return fail("takes strings after its capture");
    p.strings.push_back(a.text);
  }
  p.positive = op == "any-of?";
  return p;
}

// compile stores only the names listed here; any other predicate is skipped, and nothing in this
// query checks it.
bool is_text_predicate(const std::string& op) {
  static constexpr std::string_view kText[] = {"eq?",        "not-eq?",    "any-eq?",        "any-not-eq?", "match?",
                                               "not-match?", "any-match?", "any-not-match?", "any-of?",     "not-any-of?"};
  return std::ranges::find(kText, op) != std::end(kText);
}

// Both offsets are clamped to the text, so a tree out of step with the text yields a shorter or
// empty slice and is never read past its end. With a text of 10 bytes, a node 8..15 gives bytes
// 8..10, and a node 12..15 gives an empty view at 10.
std::string_view node_text(std::string_view text, TSNode node) {
  const std::size_t start = std::min<std::size_t>(ts_node_start_byte(node), text.size());
  const std::size_t end = std::clamp<std::size_t>(ts_node_end_byte(node), start, text.size());
  return text.substr(start, end - start);
}

// A token while tokens are collected: cheap to sort; names are attached at the end.
struct RawToken {
  std::uint32_t start;
  std::uint32_t end;
  // An index into capture_names_, resolved only after sorting.
  std::uint32_t capture;
};

}  // namespace

// Returns a view into static storage. Known names point at the array's entries; any other name is
// copied into a set that only grows. Because set elements do not move, views handed out earlier
// stay valid when later names are added.
std::string_view intern_capture_name(std::string_view name) {
  // Every capture of the bundled queries.
  static constexpr std::array<std::string_view, 47> kKnown{"attribute",
                                                           "boolean",
                                                           "comment",
                                                           "comment.documentation",
                                                           "conditional",
                                                           "constant",
                                                           "constant.builtin",
                                                           "constructor",
                                                           "delimiter",
                                                           "embedded",
                                                           "escape",
                                                           "field",
                                                           "float",
                                                           "function",
                                                           "function.builtin",
                                                           "function.call",
                                                           "function.macro",
                                                           "function.method",
                                                           "function.method.builtin",
                                                           "function.special",
                                                           "keyword",
                                                           "keyword.operator",
                                                           "label",
                                                           "module",
                                                           "number",
                                                           "operator",
                                                           "parameter",
                                                           "property",
                                                           "punctuation.bracket",
                                                           "punctuation.delimiter",
                                                           "punctuation.special",
                                                           "spell",
                                                           "storageclass",
                                                           "string",
                                                           "string.escape",
                                                           "string.special",
                                                           "string.special.key",
                                                           "string.special.regex",
                                                           "string.special.symbol",
                                                           "tag",
                                                           "tag.error",
                                                           "type",
                                                           "type.builtin",
                                                           "type.qualifier",
                                                           "variable",
                                                           "variable.builtin",
                                                           "variable.parameter"};
  // Names from the list are found without taking the lock.
  if (auto it = std::ranges::find(kKnown, name); it != kKnown.end()) return *it;
  static std::mutex mutex;  // guards others
  static std::set<std::string, std::less<>> others;
  std::lock_guard lock(mutex);
  // For a name already in the set, emplace returns the existing element, so equal names always get
  // the same view.
  return *others.emplace(name).first;
}

// A compile error reads, for example, "unknown node type at byte 120". The compiled query is moved
// into q first; `raw` still points at it and stays valid, because q now owns it. Capture names are
// stored in id order, so a capture index picks its name directly. predicates_ gets one entry per
// pattern, so passes can index it by pattern_index.
Result<HighlightQuery> HighlightQuery::compile(const TSLanguage* grammar, std::string_view source) {
  std::uint32_t error_offset = 0;
  TSQueryError error = TSQueryErrorNone;
  HighlightQuery q;
  QueryPtr compiled(ts_query_new(grammar, source.data(), static_cast<std::uint32_t>(source.size()), &error_offset, &error));
  if (!compiled) {
    return std::unexpected(std::string(query_error_kind(error)) + " at byte " + std::to_string(error_offset));
  }
  const TSQuery* raw = compiled.get();
  q.query_ = std::move(compiled);
  const auto string_of = [raw](std::uint32_t id) {
    std::uint32_t length = 0;
    const char* s = ts_query_string_value_for_id(raw, id, &length);
    return std::string(s, length);
  };
  for (std::uint32_t i = 0, n = ts_query_capture_count(raw); i < n; ++i) {
    std::uint32_t length = 0;
    const char* s = ts_query_capture_name_for_id(raw, i, &length);
    q.capture_names_.push_back(intern_capture_name(std::string_view(s, length)));
  }
  const std::uint32_t patterns = ts_query_pattern_count(raw);
  q.predicates_.resize(patterns);
  for (std::uint32_t pattern = 0; pattern < patterns; ++pattern) {
    std::uint32_t count = 0;
    const TSQueryPredicateStep* steps = ts_query_predicates_for_pattern(raw, pattern, &count);
    std::vector<Step> current;
    for (std::uint32_t k = 0; k < count; ++k) {
      const auto& step = steps[k];
      // Steps up to the next Done marker form one predicate; its name string comes first, followed
      // by its arguments.
      if (step.type != TSQueryPredicateStepTypeDone) {
        const bool capture = step.type == TSQueryPredicateStepTypeCapture;
        current.push_back({capture, step.value_id, capture ? std::string() : string_of(step.value_id)});
        continue;
      }
      // A Done marker with no steps before it adds nothing.
      if (current.empty()) continue;
      if (current[0].is_capture) {
        return std::unexpected("pattern " + std::to_string(pattern) + ": predicate must begin with a name");
      }
      const std::string op = current[0].text;
      // A predicate outside the text families, such as a directive, is dropped here; the group is
      // still cleared below.
      if (is_text_predicate(op)) {
        auto predicate = read_predicate(op, std::span<const Step>(current).subspan(1), pattern);
        if (!predicate) return std::unexpected(predicate.error());
        q.predicates_[pattern].push_back(std::move(*predicate));
      }
      current.clear();
    }
  }
  return q;
}

// Fails with the regex error if a stored pattern no longer compiles, and then no copy is returned.
Result<HighlightQuery> HighlightQuery::share() const {
  HighlightQuery q;
  q.query_ = query_;
  q.capture_names_ = capture_names_;
  q.predicates_ = predicates_;
  for (auto& pattern : q.predicates_) {
    for (auto& p : pattern) {
      if (p.kind != TextPredicate::Kind::Match) continue;
      auto regex = Regex::compile(p.pattern);
      if (!regex) return std::unexpected(regex.error());
      p.regex = std::move(*regex);
    }
  }
  return q;
}

// Every stored predicate of the match's pattern must hold. In judge, a plain form fails at the
// first node that disagrees and holds when all nodes agree or the capture has no node. An "any-"
// form holds at the first node that agrees and fails when none does. With nodes "b" and "a",
// (#any-eq? @x "a") holds, but (#eq? @x "a") fails on "b".
bool HighlightQuery::passes(const TSQueryMatch& match, std::string_view text) const {
  const std::span<const TSQueryCapture> captures(match.captures, match.capture_count);
  // Plain forms need every node of the capture to agree; "any-" forms need one.
  const auto judge = [&](std::uint32_t capture, bool positive, bool match_all, auto&& test) {
    for (const auto& c : captures) {
      if (c.index != capture) continue;
      const bool agrees = test(node_text(text, c.node)) == positive;
      if (match_all && !agrees) return false;
      if (!match_all && agrees) return true;
    }
    return match_all;
  };
  for (const auto& p : predicates_[match.pattern_index]) {
    bool ok = true;
    switch (p.kind) {
      case TextPredicate::Kind::EqString:
        ok = judge(p.capture, p.positive, p.match_all, [&](std::string_view t) { return t == p.strings[0]; });
        break;
      case TextPredicate::Kind::Match:
        ok = judge(p.capture, p.positive, p.match_all, [&](std::string_view t) { return p.regex->search(t); });
        break;
      case TextPredicate::Kind::AnyOf:
        // AnyOf is always judged over every node: for any-of? each node must be in the list, and
        // for not-any-of? no node may be.
        ok = judge(p.capture, p.positive, true, [&](std::string_view t) { return std::ranges::find(p.strings, t) != p.strings.end(); });
        break;
      case TextPredicate::Kind::EqCapture: {
        // Pairs the two captures' nodes in order; when neither form decided on a pair, the
        // predicate holds only if both captures ran out together.
        auto a = captures.begin(), b = captures.begin();
        const auto next = [&](auto& it, std::uint32_t index) {
          while (it != captures.end() && it->index != index) ++it;
        };
        std::optional<bool> decided;
        for (next(a, p.capture), next(b, p.other_capture); a != captures.end() && b != captures.end() && !decided;
             ++a, ++b, next(a, p.capture), next(b, p.other_capture)) {
          const bool equal = node_text(text, a->node) == node_text(text, b->node);
          if (equal != p.positive && p.match_all) decided = false;
          if (equal == p.positive && !p.match_all) decided = true;
        }
        ok = decided ? *decided : (a == captures.end()) == (b == captures.end());
        break;
      }
    }
    if (!ok) return false;
  }
  return true;
}

// With no stop check, run never gives up, so dereferencing its result is always valid.
std::vector<HighlightToken> HighlightQuery::collect(const TSTree* tree, std::string_view text, std::optional<ChangedRange> range) const {
  return *run(tree, text, range, nullptr);
}

// Always covers the whole tree. It returns nothing when `stop` answers true.
std::optional<std::vector<HighlightToken>> HighlightQuery::collect_unless(const TSTree* tree, std::string_view text,
                                                                          const StopCheck& stop) const {
  return run(tree, text, std::nullopt, &stop);
}

std::optional<std::vector<HighlightToken>> HighlightQuery::run(const TSTree* tree, std::string_view text, std::optional<ChangedRange> range,
                                                               const StopCheck* stop) const {
  // A whole window has tens of thousands of matches; asking after every one would cost more
  // than the answer saves.
  constexpr std::size_t kMatchesBetweenStopChecks = 1024;
  CursorPtr cursor(ts_query_cursor_new());
  // Limits the matches to the changed bytes; the returned flag is ignored.
  if (range) {
    // The parser's offsets are 32-bit; texts stay below 4 GiB.
    (void)ts_query_cursor_set_byte_range(cursor.get(), static_cast<std::uint32_t>(range->start_byte),
                                         static_cast<std::uint32_t>(range->end_byte));
  }
  ts_query_cursor_exec(cursor.get(), query_.get(), ts_tree_root_node(tree));
  std::vector<RawToken> raw;
  TSQueryMatch match;
  std::size_t matches = 0;
  while (ts_query_cursor_next_match(cursor.get(), &match)) {
    // Counting starts at 1, so the stop check runs at the 1024th, 2048th and later matches; a run
    // with fewer than 1024 matches never calls it.
    if (stop && ++matches % kMatchesBetweenStopChecks == 0 && (*stop)()) return std::nullopt;
    if (!passes(match, text)) continue;
    // Every capture of a passing match becomes a token, so nested or overlapping spans are all
    // kept.
    for (std::uint16_t i = 0; i < match.capture_count; ++i) {
      const auto& c = match.captures[i];
      raw.push_back({ts_node_start_byte(c.node), ts_node_end_byte(c.node), c.index});
    }
  }
  // Tokens are ordered by start and then by end, so (5,7) comes before (5,9). The stable sort
  // keeps the query's order for identical spans.
  std::ranges::stable_sort(raw,
                           [](const RawToken& a, const RawToken& b) { return a.start != b.start ? a.start < b.start : a.end < b.end; });
  std::vector<HighlightToken> tokens;
  tokens.reserve(raw.size());
  for (const auto& t : raw) tokens.push_back({t.start, t.end, capture_names_[t.capture]});
  return tokens;
}

}  // namespace quorlix::syntax::detail
