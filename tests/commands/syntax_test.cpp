// The language and highlighting replies, and the reader of the page's edit records.
#include "commands/syntax.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace quorlix::commands {
namespace {

TEST(DetectionJson, ConfidencesAreShortestFloatsInListOrder) {
  // Keys in the documented order: language, confidence, candidates.
  EXPECT_EQ(detection_json(langdetect::detect_file_language("a.h", std::nullopt)).dump(),
            R"({"language":"C","confidence":0.4,"candidates":[{"language":"C","confidence":0.4},)"
            R"({"language":"C++","confidence":0.35},{"language":"Objective-C","confidence":0.25}]})");
  EXPECT_EQ(detection_json(langdetect::chosen_language("Kotlin")).dump(),
            R"({"language":"Kotlin","confidence":1.0,"candidates":[{"language":"Kotlin","confidence":1.0}]})");
  EXPECT_EQ(detection_json(langdetect::detect_file_language("a.h", "class A")).dump(),
            R"({"language":"C++","confidence":0.6,"candidates":[{"language":"C++","confidence":0.6},)"
            R"({"language":"C","confidence":0.2},{"language":"Objective-C","confidence":0.0}]})");
}

TEST(HighlightJson, UnsupportedAndAWindowOfTokens) {
  syntax::SyntaxRegistry r;
  auto unsupported = syntax::highlight_document(r, "notes.md", "# title\n", std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(unsupported);
  EXPECT_EQ(highlight_response_json(*unsupported).dump(), R"({"supported":false,"language":null,"tokens":[],"changedRange":null})");
  const std::string source = "// " + std::string(200, 'x') + "\nfn f() {}\n";
  auto window = syntax::highlight_document(r, "a.rs", source, 100, 200, std::nullopt);
  ASSERT_TRUE(window);
  EXPECT_EQ(highlight_response_json(*window).dump(),
            R"({"supported":true,"language":"Rust",)"
            R"("tokens":[{"startByte":0,"endByte":203,"capture":"comment"}],"changedRange":null})");
  syntax::HighlightResponse edited;
  edited.supported = true;
  edited.changed_range = syntax::ChangedRange{4, 9};
  EXPECT_EQ(highlight_response_json(edited)["changedRange"], (Json{{"startByte", 4}, {"endByte", 9}}));
}

TEST(EditJson, ObjectOrArrayOfNine) {
  const auto object = Json::parse(R"({"startByte":1,"oldEndByte":2,"newEndByte":3,"startRow":4,"startCol":5,
      "oldEndRow":6,"oldEndCol":7,"newEndRow":8,"newEndCol":9,"extra":"ignored"})");
  const auto array = Json::parse("[1,2,3,4,5,6,7,8,9]");
  for (const auto& value : {object, array}) {
    auto e = parse_syntax_edit(value);
    ASSERT_TRUE(e.has_value()) << e.error();
    EXPECT_EQ((std::vector<std::uint64_t>{e->start_byte, e->old_end_byte, e->new_end_byte, e->start_row, e->start_col,
                                          e->old_end_row, e->old_end_col, e->new_end_row, e->new_end_col}),
              (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  }
  EXPECT_EQ(parse_syntax_edit(Json::parse("[18446744073709551615,0,0,0,0,0,0,0,0]"))->start_byte,
            18446744073709551615ull);

  const std::vector<std::pair<std::string, std::string>> bad = {
      {"[1,2,3,4,5,6,7,8]", "invalid length 8, expected struct SyntaxEdit with 9 elements"},
      {"[]", "invalid length 0, expected struct SyntaxEdit with 9 elements"},
      {"[1,2,3,4,5,6,7,8,9,10]", "invalid length 10, expected fewer elements in array"},
      {R"({"startByte":1,"oldEndByte":2,"newEndByte":3,"startRow":4,"startCol":5,"oldEndRow":6,"oldEndCol":7,
          "newEndRow":8})",
       "missing field `newEndCol`"},
      {"[1,2,3,4,5,6,7,8,-9]", "invalid value: integer `-9`, expected u64"},
      {"[1,2,3,4,5,6,7,8,1.5]", "invalid type: floating point `1.5`, expected u64"},
      {R"("x")", R"(invalid type: string "x", expected struct SyntaxEdit)"},
      {"null", "invalid type: null, expected struct SyntaxEdit"},
  };
  for (const auto& [text, error] : bad) EXPECT_EQ(parse_syntax_edit(Json::parse(text)).error(), error) << text;
}

// Several faults in one edit: a short array fails on its length before any element, a long one
// on its first bad element; an object is read key by key in field order, so whichever of a bad
// value or an absent key comes first decides.
TEST(EditJson, FirstOfSeveralFaults) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[-1,2,3,4,5,6,7,8]", "invalid length 8, expected struct SyntaxEdit with 9 elements"},
      {"[1,2,3,4,5,6,7,8,-9,10]", "invalid value: integer `-9`, expected u64"},
      {"[1,\"x\",3,4,5,6,7,8,-9]", R"(invalid type: string "x", expected u64)"},
      {R"({"startByte":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"startByte":1,"newEndByte":"x"})", "missing field `oldEndByte`"},
      {R"({"newEndByte":"x","oldEndByte":"y","startByte":1})", R"(invalid type: string "y", expected u64)"},
      {"5", "invalid type: integer `5`, expected struct SyntaxEdit"},
  };
  for (const auto& [text, error] : cases) EXPECT_EQ(parse_syntax_edit(Json::parse(text)).error(), error) << text;
}

}  // namespace
}  // namespace quorlix::commands
