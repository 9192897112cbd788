#include "core/bounded_json.h"

#include <gtest/gtest.h>

namespace quorlix {
namespace {

// `levels` arrays or objects (alternating from `open_object`) around a 1.
std::string nested(std::size_t levels, bool objects, bool mixed = false) {
  std::string head, tail;
  for (std::size_t k = 0; k < levels; ++k) {
    const bool object = mixed ? (k % 2 == 0) != objects : objects;
    head += object ? "{\"k\":" : "[";
    tail.insert(tail.begin(), object ? '}' : ']');
  }
  return head + "1" + tail;
}

std::string outcome(const std::expected<Json, JsonReadFault>& r) {
  if (r) return "ok";
  return (r.error().kind == JsonReadFault::Kind::too_deep ? "too deep at " : "malformed at ") + std::to_string(r.error().offset);
}

TEST(BoundedJson, RefusesTheFirstBracketPastTheLimitInEveryShape) {
  struct Case {
    std::string name;
    std::string text;
    std::string expected;
  };
  const std::size_t limit = kJsonDepthLimit;
  const Case cases[] = {
      {"arrays at the limit", nested(limit, false), "ok"},
      {"objects at the limit", nested(limit, true), "ok"},
      {"mixed at the limit", nested(limit, false, true), "ok"},
      {"arrays one past", nested(limit + 1, false), "too deep at " + std::to_string(limit)},
      // Each object level is five bytes: {"k":
      {"objects one past", nested(limit + 1, true), "too deep at " + std::to_string(limit * 5)},
      {"mixed one past", nested(limit + 1, true, true), "too deep at " + std::to_string(limit / 2 * 6)},
      // As the fault was seen: a request 50,000 levels deep in its arguments.
      {"a deep request", R"({"id":1,"cmd":"open_file","args":{"path":)" + nested(50000, false) + "}}", "too deep at 295"},
      // Unclosed: refused for its depth before the parser builds anything.
      {"unclosed", std::string(50000, '['), "too deep at 256"},
      // Brackets in strings are text, also after escaped quotes and backslashes.
      {"brackets in a string", "[\"" + std::string(1000, '[') + "\"]", "ok"},
      {"after an escaped quote", "[\"\\\"" + std::string(1000, '{') + "\"]", "ok"},
      {"after an escaped backslash", "[\"\\\\\"," + std::string(1000, '[') + std::string(1000, ']') + "]", "too deep at 261"},
      {"closing brackets do not go below zero", "]]]]" + nested(limit + 1, false), "too deep at " + std::to_string(4 + limit)},
      {"empty", "", "malformed at 0"},
      {"trailing", "[1] 2", "malformed at 4"},
      {"unclosed and shallow", "{\"a\": [1,", "malformed at 9"},
      {"number overflow", "1e999", "malformed at 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(parse_bounded_json(c.text)), c.expected) << c.name;
}

TEST(BoundedJson, AValueAtTheLimitIsCopiedWrittenAndComparedLikeAnyOther) {
  for (bool objects : {false, true}) {
    const std::string text = nested(kJsonDepthLimit, objects);
    auto r = parse_bounded_json(text);
    ASSERT_TRUE(r) << r.error().text;
    const Json copy = *r;
    EXPECT_EQ(copy, *r);
    EXPECT_EQ(copy.dump(), text);
  }
}

TEST(BoundedJson, TextsNameTheLimitAndThePlace) {
  auto deep = parse_bounded_json("[[[1]]]", 2);
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().text, "JSON nests deeper than 2 levels at byte 2");
  auto bad = parse_bounded_json("{\"a\" 1}");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().text.find("syntax error"), std::string::npos) << bad.error().text;
}

// A page's strings are UTF-16 and may hold half a pair; their JSON escapes it. Each lone half
// reads as U+FFFD, wherever it stands; whole pairs, escaped backslashes and other escapes stay.
TEST(PageJson, LoneSurrogatesReadAsTheReplacementCharacter) {
  const std::string r = "\xEF\xBF\xBD", pair = "\xF0\x9F\x98\x80";  // U+FFFD, U+1F600
  struct Case {
    const char* name;
    std::string text;   // a JSON string's body
    std::string value;  // as read, UTF-8
  };
  const Case cases[] = {
      {"a high half alone", R"(\ud800)", r},
      {"a low half alone", R"(\udc00)", r},
      {"upper-case digits", R"(\uD83D)", r},
      {"a high half before text", R"(a\ud83dbc)", "a" + r + "bc"},
      {"a high half at the end", R"(abc\udbff)", "abc" + r},
      {"a high half before another high half and a pair", R"(\ud83d\ud83d\ude00)", r + pair},
      {"a low half after a pair", R"(\ud83d\ude00\ude00)", pair + r},
      {"two low halves", R"(\udc00\udfff)", r + r},
      {"reversed halves", R"(\ude00\ud83d)", r + r},
      {"a high half before another escape", R"(\ud800\n)", r + "\n"},
      {"a high half before an escaped quote", R"(\ud800\")", r + "\""},
      {"a whole pair", R"(\ud83d\ude00)", pair},
      {"a pair as UTF-8", pair, pair},
      {"an escaped backslash before u", R"(\\ud800)", "\\ud800"},
      {"an escaped backslash, then a lone half", R"(\\\ud800)", "\\" + r},
      {"other escapes", R"(\u0041\u00e9\t\/)", "A\xC3\xA9\t/"},
      {"U+FFFD itself", R"(\ufffd)", r},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = R"({"cmd":"save_file","args":{"content":")" + c.text + R"(","path":"/x"}})";
    auto read = parse_page_json(text);
    ASSERT_TRUE(read) << read.error().text;
    EXPECT_EQ((*read)["args"]["content"].get<std::string>(), c.value);
    EXPECT_EQ((*read)["args"]["path"], "/x");
    // Elsewhere JSON from outside stays strict: a lone half is malformed there.
    if (c.value.find(r) != std::string::npos && c.text.find("fffd") == std::string::npos) {
      EXPECT_FALSE(parse_bounded_json(text));
    }
  }
}

TEST(PageJson, LoneSurrogatesInKeysAndNestedValuesToo) {
  auto read = parse_page_json(R"({"cmd":"x","args":{"k\udc01":["\ud801",{"deep":"\ud802z"}]}})");
  ASSERT_TRUE(read) << read.error().text;
  EXPECT_EQ((*read)["args"].dump(), "{\"k\xEF\xBF\xBD\":[\"\xEF\xBF\xBD\",{\"deep\":\"\xEF\xBF\xBDz\"}]}");
}

// The mend only rewrites escapes in place: what was malformed stays so, with the same offset, and
// a text without lone halves is not copied.
TEST(PageJson, FaultsAndOffsetsStayAsTheyWere) {
  EXPECT_FALSE(replace_lone_surrogate_escapes(R"({"a":"\ud83d\ude00 \\ud800 \u0041"})"));
  EXPECT_EQ(replace_lone_surrogate_escapes(R"(["\ud800", "\udc00x"])"), R"(["\ufffd", "\ufffdx"])");
  const std::string texts[] = {R"({"a":"\ud800" 1})", R"({"a":"\ud800)", R"({"a":"\ud800\u12"})", "[\"\\ud800\"" + std::string(300, '[')};
  for (std::string text : texts) {
    SCOPED_TRACE(text);
    auto page = parse_page_json(text);
    ASSERT_FALSE(page);
    // The same text with a plain letter escaped in the half's place: the fault is where it was.
    auto plain = text;
    plain.replace(plain.find("\\ud800"), 6, "\\u0041");
    auto strict = parse_bounded_json(plain);
    ASSERT_FALSE(strict);
    EXPECT_EQ(page.error().kind, strict.error().kind);
    EXPECT_EQ(page.error().offset, strict.error().offset);
  }
}

}  // namespace
}  // namespace quorlix
