// The language and highlighting replies, the reader of the page's edit records, and the order
// in which the highlighting calls change parse states when they run off the main thread.
#include "commands/syntax.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host/headless/headless_host.h"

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
    EXPECT_EQ((std::vector<std::uint64_t>{e->start_byte, e->old_end_byte, e->new_end_byte, e->start_row, e->start_col, e->old_end_row,
                                          e->old_end_col, e->new_end_row, e->new_end_col}),
              (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  }
  EXPECT_EQ(parse_syntax_edit(Json::parse("[18446744073709551615,0,0,0,0,0,0,0,0]"))->start_byte, 18446744073709551615ull);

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

// The calls as the page makes them, through the real table: each one sent without waiting for
// the answers before it.
class SyntaxCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    host.manage(registry);
    register_syntax(table);
  }
  void TearDown() override {
    // The host (and its run time) must not go while a call is still running.
    for (auto& answer : answers) answer.wait();
  }
  // The answer's index in `answers`; `arrived` lists indices in the order their answers came.
  std::size_t send(const std::string& name, Json args) {
    auto promise = std::make_shared<std::promise<Result<Json>>>();
    answers.push_back(promise->get_future().share());
    const std::size_t index = answers.size() - 1;
    host::CommandCall call{name, std::move(args), "main", host::Reply([this, promise, index](Result<Json> r) {
                             {
                               std::lock_guard lock(arrived_mutex);
                               arrived.push_back(index);
                             }
                             promise->set_value(std::move(r));
                           })};
    EXPECT_TRUE(dispatch_command(table, host, call)) << name;
    return index;
  }
  Result<Json> answer(std::size_t index) {
    if (answers[index].wait_for(std::chrono::seconds(120)) != std::future_status::ready) return std::unexpected(std::string("no answer"));
    return answers[index].get();
  }

  host::HeadlessHost host;
  std::shared_ptr<syntax::SyntaxRegistry> registry = std::make_shared<syntax::SyntaxRegistry>();
  CommandTable table;
  std::vector<std::shared_future<Result<Json>>> answers;
  std::mutex arrived_mutex;
  std::vector<std::size_t> arrived;  // guarded by arrived_mutex
};

Json one_char_insert(std::uint64_t at) {
  // Every text below is one line, so the column is the byte offset.
  return Json{{"startByte", at}, {"oldEndByte", at}, {"newEndByte", at + 1}, {"startRow", 0},      {"startCol", at},
              {"oldEndRow", 0},  {"oldEndCol", at},  {"newEndRow", 0},       {"newEndCol", at + 1}};
}

// A tab closed while its parses were still queued: its forget runs after them, so no state of
// it is left behind, whatever thread the parses ran on.
TEST_F(SyntaxCalls, AForgetRunsAfterTheParsesSentBeforeIt) {
  std::string source;
  for (int i = 0; i < 300; ++i) source += "fn f" + std::to_string(i) + "() -> u32 { let s = \"text\"; " + std::to_string(i) + " }\n";
  const std::string edited = source.substr(0, 3) + "x" + source.substr(3);
  Json edit = one_char_insert(3);
  for (int k = 0; k < 12; ++k) {
    const std::string key = "main:/work/tab" + std::to_string(k) + ".rs";
    send("get_syntax_highlights", {{"path", key}, {"source", source}});
    send("apply_syntax_edit", {{"path", key}, {"newSource", edited}, {"edit", edit}});
    send("forget_syntax_state", {{"path", key}});
  }
  for (std::size_t i = 0; i < answers.size(); ++i) ASSERT_TRUE(answer(i)) << i;
  auto engines = registry->engines.lock(syntax::kRegistryPoisoned);
  ASSERT_TRUE(engines);
  EXPECT_TRUE((*engines)->empty()) << (*engines)->size() << " parse states outlived their forget";
}

// Typing into a string and a comment one key at a time, every key sent before the answer to the
// one before: each edit must meet the tree its predecessor left, so every answer equals the one
// of the same calls made one after another, and the answers come in the order of the calls.
TEST_F(SyntaxCalls, EditsMeetTheTreesOfTheEditsBeforeThem) {
  const std::string key = "main:/work/typed.rs";
  std::string text = "fn main() {  }";
  const std::string typed = "let s = \"a // b\"; // c";
  syntax::SyntaxRegistry one_by_one;
  std::vector<Json> expected;
  auto full = syntax::highlight_document(one_by_one, key, text, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(full);
  expected.push_back(highlight_response_json(*full));
  send("get_syntax_highlights", {{"path", key}, {"source", text}});
  for (std::size_t i = 0; i < typed.size(); ++i) {
    const std::uint64_t at = 12 + i;
    text.insert(at, 1, typed[i]);
    Json edit = one_char_insert(at);
    auto reply = syntax::apply_syntax_edit(one_by_one, key, text, *parse_syntax_edit(edit));
    ASSERT_TRUE(reply);
    expected.push_back(highlight_response_json(*reply));
    send("apply_syntax_edit", {{"path", key}, {"newSource", text}, {"edit", edit}});
  }
  for (std::size_t i = 0; i < expected.size(); ++i) {
    auto got = answer(i);
    ASSERT_TRUE(got) << i;
    EXPECT_EQ(*got, expected[i]) << "call " << i;
  }
  std::lock_guard lock(arrived_mutex);
  for (std::size_t i = 0; i < arrived.size(); ++i) EXPECT_EQ(arrived[i], i);
}

}  // namespace
}  // namespace quorlix::commands
