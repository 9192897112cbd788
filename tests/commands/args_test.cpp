/*
 * Tests Args, which reads one key of a command's IPC payload, and the helpers beneath it
 * (json_path, describe_json, invalid_type, Fields, read_record). Each test builds a Payload from
 * JSON text or from Bytes, wraps it with a command name, and checks either the value or the exact
 * error text. Args wraps every fault as "invalid args `key` for command `name`: cause", and the
 * cause names the value found and the kind expected. The record tests drive read_record with a
 * RecordShape whose fault order decides which of several faults is reported first, and with a
 * callback that sees each given field by its index.
 */
#include "commands/args.h"

#include <gtest/gtest.h>

namespace quorlix::commands {
namespace {

using host::Payload;

// Collapses a Result to its error text, or to "ok" on success, so a failed expectation shows the
// cause; "ok" never equals a wanted error, since each of those begins with "invalid args".
std::string fail_text(const Result<std::uint64_t>& r) { return r ? "ok" : r.error(); }

TEST(ArgsTest, UnsignedKindsAcceptOnlyIntegersInRange) {
  struct Case {
    const char* json;
    std::string cause;  // empty: accepted
  };
  // 18446744073709551615 is the largest u64 and is accepted; one more no longer fits an integer,
  // so it is reported as a floating point. 1e3 counts as a float although it is whole. A payload
  // that is not an object ([1], 7) reads as a missing key, not as a wrong type.
  const Case cases[] = {
      {R"({"n": 0})", ""},
      {R"({"n": 18446744073709551615})", ""},
      {R"({"n": 18446744073709551616})", "invalid type: floating point `18446744073709551616.0`, expected usize"},
      {R"({"n": -1})", "invalid value: integer `-1`, expected usize"},
      {R"({"n": 1.5})", "invalid type: floating point `1.5`, expected usize"},
      {R"({"n": 1e3})", "invalid type: floating point `1000.0`, expected usize"},
      {R"({"n": "3"})", "invalid type: string \"3\", expected usize"},
      {R"({"n": null})", "invalid type: null, expected usize"},
      {R"({"n": true})", "invalid type: boolean `true`, expected usize"},
      {R"({"n": [1]})", "invalid type: sequence, expected usize"},
      {R"({"n": {}})", "invalid type: map, expected usize"},
      {R"({})", "command c missing required key n"},
      {R"([1])", "command c missing required key n"},
      {R"(7)", "command c missing required key n"},
  };
  for (const auto& c : cases) {
    Payload p = Json::parse(c.json);
    // Each case gets a fresh Payload and an Args for a command named "c", which is why "c" appears
    // in the missing-key causes.
    Args args("c", p);
    auto r = args.unsigned64("n");
    if (c.cause.empty())
      EXPECT_TRUE(r.has_value()) << c.json << ": " << fail_text(r);
    else
      EXPECT_EQ(fail_text(r), "invalid args `n` for command `c`: " + c.cause) << c.json;
  }
}

TEST(ArgsTest, U32BoundaryAndOptionalKinds) {
  // 4294967295 is the largest u32; 4294967296 is still a JSON integer, so it fails as an invalid
  // value rather than an invalid type.
  Payload p = Json::parse(R"({"max": 4294967295, "over": 4294967296, "none": null})");
  Args args("sync_view_menu", p);
  EXPECT_EQ(args.unsigned32("max").value(), 4294967295u);
  EXPECT_EQ(args.unsigned32("over").error(),
            "invalid args `over` for command `sync_view_menu`: invalid value: integer `4294967296`, expected u32");
  // Absent and null both read as none for optional kinds, but null fails a required text.
  EXPECT_EQ(args.optional_text("none").value(), std::nullopt);
  // "absent" is not a key of the payload at all.
  EXPECT_EQ(args.optional_text("absent").value(), std::nullopt);
  EXPECT_EQ(args.optional_unsigned64("none").value(), std::nullopt);
  EXPECT_EQ(args.text("none").error(), "invalid args `none` for command `sync_view_menu`: invalid type: null, expected a string");
}

TEST(ArgsTest, APathHoldingANulIsRefused) {
  // The length form keeps the NUL and the ".bak" after it; built from the literal alone, the
  // string would stop at the NUL and read "a.txt".
  const std::string nul_path("a.txt\0.bak", 10);
  Payload p = Json{{"path", nul_path}, {"plain", "a.txt"}, {"number", 5}};
  Args args("open_file", p);
  EXPECT_EQ(args.path("plain").value(), "a.txt");
  EXPECT_EQ(
      args.path("path").error(),
      "invalid args `path` for command `open_file`: invalid value: string \"a.txt\\u0000.bak\", expected a path without a NUL character");
  // json_path on a bare Json gives the cause without the "invalid args" wrapper, so the wrapping
  // is done by Args alone.
  EXPECT_EQ(json_path(Json(std::string("\0a", 2))).error(), "invalid value: string \"\\u0000a\", expected a path without a NUL character");
  // Other faults read as any text's.
  EXPECT_EQ(args.path("number").error(), "invalid args `number` for command `open_file`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(args.path("absent").error(), "invalid args `absent` for command `open_file`: command open_file missing required key absent");
}

TEST(ArgsTest, BytesPayloadFailsEveryKindIncludingOptional) {
  // A Bytes payload has no keys, so each read fails with the bytes-payload cause rather than a
  // missing key.
  Payload p = Bytes{1, 2, 3};
  Args args("open_file", p);
  const std::string text =
      "invalid args `path` for command `open_file`: command open_file expected a value for key path but the IPC call used a bytes payload";
  EXPECT_EQ(args.text("path").error(), text);
  // Even an optional kind refuses here: a bytes payload is not read as an absent key.
  EXPECT_EQ(args.optional_text("path").error(), text);
}

TEST(ArgsTest, AStringThatIsNotUtf8IsDescribedNotThrown) {
  // The session reader keeps a file's bytes as they are; naming one in a fault once threw.
  EXPECT_EQ(describe_json(Json(std::string("a\x9e"))), "string \"a\xEF\xBF\xBD\"");
  EXPECT_EQ(invalid_type(Json(std::string("\xff\xfe")), "u64"), "invalid type: string \"\xEF\xBF\xBD\xEF\xBF\xBD\", expected u64");
}

TEST(ArgsTest, RecordParsersReportWrappedCauses) {
  // Fields::of refuses anything that is not an object, naming struct SearchOptions; only() refuses
  // any key besides isRegex; flag() needs a boolean. Each error is passed on unchanged, so record
  // adds the wrapper.
  auto parse = [](const Json& v) -> Result<int> {
    auto f = Fields::of(v, "SearchOptions");
    if (!f) return std::unexpected(f.error());
    if (auto only = f->only({"isRegex"}); !only) return std::unexpected(only.error());
    auto b = f->flag("isRegex");
    if (!b) return std::unexpected(b.error());
    return *b ? 1 : 0;
  };
  std::function<Result<int>(const Json&)> fn = parse;
  struct Case {
    const char* json;
    std::string text;
  };
  const Case cases[] = {
      {R"({"o": {"isRegex": true}})", ""},
      {R"({"o": {}})", "missing field `isRegex`"},
      {R"({"o": {"isRegex": 1}})", "invalid type: integer `1`, expected a boolean"},
      {R"({"o": {"isRegex": true, "x": 1}})", "unknown field `x`, expected one of `isRegex`"},
      {R"({"o": 3})", "invalid type: integer `3`, expected struct SearchOptions"},
  };
  for (const auto& c : cases) {
    Payload p = Json::parse(c.json);
    auto r = Args("search_file", p).record<int>("o", fn);
    if (c.text.empty())
      EXPECT_TRUE(r.has_value()) << c.json;
    else
      EXPECT_EQ(r.error(), "invalid args `o` for command `search_file`: " + c.text);
  }
  Payload absent = Json::object();
  // An absent key gives nullopt from optional_record.
  EXPECT_EQ(Args("c", absent).optional_record<int>("o", fn).value(), std::nullopt);
}

// One record of three numbers under every fault order: each row is a value with more than one
// fault, and what each order reports first.
TEST(RecordTest, EachFaultOrderReportsItsOwnFirstFault) {
  // kLast makes the trailing field c optional and kFirst makes the leading field a optional.
  static constexpr std::string_view kKeys[] = {"a", "b", "c"};
  static constexpr std::string_view kLast[] = {"c"};
  static constexpr std::string_view kFirst[] = {"a"};
  const std::string bad = "invalid value: integer `-1`, expected u64";
  const std::string short3 = "invalid length 1, expected struct R with 3 elements";
  const std::string surplus = "invalid length 4, expected fewer elements in array";
  struct Case {
    const char* json;
    std::span<const std::string_view> optional;
    // For objects, the three columns stand for values_first, absences_first and by_field, in that
    // order.
    std::string elements_first, short_first, length_first;
  };
  // Take [-1,0,0,0]: elements_first and short_first report the bad first element, while
  // length_first reports the surplus length of 4. For [-1], only elements_first puts the bad value
  // before the short length of 1.
  const Case arrays[] = {
      {"[-1]", {}, bad, short3, short3},
      {"[-1,0,0,0]", {}, bad, bad, surplus},
      {"[0,0,-1,0]", kLast, bad, bad, surplus},
      {"[0,0]", kLast, "", "", ""},
      {"[0,0]",
       {},
       "invalid length 2, expected struct R with 3 elements",
       "invalid length 2, expected struct R with 3 elements",
       "invalid length 2, expected struct R with 3 elements"},
      // Only trailing optional fields may be left out of an array.
      {"[0,0]", kFirst, "invalid length 2, expected struct R with 3 elements", "invalid length 2, expected struct R with 3 elements",
       "invalid length 2, expected struct R with 3 elements"},
      {"[0,0,0]", {}, "", "", ""},
  };
  // Values first, absences first, field by field.
  const Case objects[] = {
      {R"({"b":-1})", {}, bad, "missing field `a`", "missing field `a`"},
      {R"({"a":-1})", {}, bad, "missing field `b`", bad},
      {R"({"c":"x","b":-1})", kFirst, bad, bad, bad},
      {R"({"b":0,"c":0,"d":"x"})", kFirst, "", "", ""},
      {R"({"b":0})", kLast, "missing field `a`", "missing field `a`", "missing field `a`"},
      {"7",
       {},
       "invalid type: integer `7`, expected struct R",
       "invalid type: integer `7`, expected struct R",
       "invalid type: integer `7`, expected struct R"},
  };
  auto run = [](const Json& value, const RecordShape& shape) {
    // The callback ignores the index and only checks that each value reads as a u64.
    auto r = read_record(value, shape, [](std::size_t, const Json& v) -> Result<void> {
      auto n = json_u64(v, "u64");
      if (!n) return std::unexpected(n.error());
      return {};
    });
    return r ? std::string() : r.error();
  };
  const ArrayFaults array_orders[] = {ArrayFaults::elements_first, ArrayFaults::short_first, ArrayFaults::length_first};
  const ObjectFaults object_orders[] = {ObjectFaults::values_first, ObjectFaults::absences_first, ObjectFaults::by_field};
  for (const auto& c : arrays) {
    const std::string* want[] = {&c.elements_first, &c.short_first, &c.length_first};
    // The index i picks both the order from array_orders and the matching expected column.
    for (std::size_t i = 0; i < 3; ++i)
      EXPECT_EQ(run(Json::parse(c.json), {"R", kKeys, c.optional, array_orders[i]}), *want[i]) << c.json << " order " << i;
  }
  for (const auto& c : objects) {
    const std::string* want[] = {&c.elements_first, &c.short_first, &c.length_first};
    for (std::size_t i = 0; i < 3; ++i)
      EXPECT_EQ(run(Json::parse(c.json), {"R", kKeys, c.optional, ArrayFaults::elements_first, object_orders[i]}), *want[i])
          << c.json << " order " << i;
  }
}

// The fields handed on: given values with their index, null included, absent ones never.
TEST(RecordTest, HandsOnGivenFieldsByIndex) {
  static constexpr std::string_view kKeys[] = {"a", "b", "c"};
  static constexpr std::string_view kOptional[] = {"b", "c"};
  using Seen = std::vector<std::pair<std::size_t, Json>>;
  // In the first case, x is not a key of R and absent b is never handed on; null c is, and both a
  // and c come in index order, 0 then 2.
  const std::pair<const char*, Seen> cases[] = {
      {R"({"c":null,"a":1,"x":2})", {{0, 1}, {2, nullptr}}},
      {"[1]", {{0, 1}}},
      {"[1,null]", {{0, 1}, {1, nullptr}}},
  };
  for (const auto& [json, expected] : cases) {
    Seen seen;
    // With no fault orders given, the shape uses its defaults; the callback only records what it
    // is handed.
    auto r = read_record(Json::parse(json), {"R", kKeys, kOptional}, [&](std::size_t k, const Json& v) -> Result<void> {
      seen.emplace_back(k, v);
      return {};
    });
    ASSERT_TRUE(r) << json << ": " << r.error();
    EXPECT_EQ(seen, expected) << json;
  }
}

}  // namespace
}  // namespace quorlix::commands
