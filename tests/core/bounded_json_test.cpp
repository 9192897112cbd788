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

}  // namespace
}  // namespace quorlix
