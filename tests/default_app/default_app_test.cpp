/*
 * Tests the file-type list and the default-app commands against a scripted backend.
 * parse_file_types turns the compiled-in JSON into FileType records, and load_offered_file_types
 * picks the offered subset. build_default_app_status asks the backend about each offered type, and
 * default_app_status_json turns the result into rows. make_default_app checks every requested id
 * before it hands the matching types to the backend. The desktop entry written at build time is
 * compared against the same list.
 */
#include "default_app/default_app.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace quorlix::default_app {
namespace {

TEST(FileTypes, TheCompiledInListParsesWhole) {
  auto types = parse_file_types(file_types_json());
  ASSERT_TRUE(types) << types.error();
  // These counts pin the list's size and its fourteen comment lines, so any edit to the JSON must
  // update them.
  ASSERT_EQ(types->size(), 34u);
  EXPECT_EQ(types->front().id, "plain-text");
  EXPECT_EQ(types->back().id, "docs");
  std::set<std::string> ids;
  for (const auto& t : *types) {
    EXPECT_TRUE(ids.insert(t.id).second) << "duplicate id " << t.id;
    EXPECT_FALSE(t.ext.empty()) << t.id;
  }
  Json doc = Json::parse(file_types_json());
  EXPECT_EQ(doc["_comment"].size(), 14u);
  EXPECT_EQ(doc["macOS"]["dropOnlyUtis"], Json::array({"public.data"}));
}

TEST(FileTypes, OfferedTypesInFileOrder) {
  std::vector<std::string> ids;
  for (const auto& t : load_offered_file_types()) ids.push_back(t.id);
  // Only five of the parsed types are offered, and they keep their order from the file.
  EXPECT_EQ(ids, (std::vector<std::string>{"plain-text", "markdown", "log", "json", "csv"}));
}

TEST(FileTypes, RecordsAreCheckedFieldByField) {
  // Errors name the missing or mistyped field. Unknown keys are ignored, and an empty macOS
  // section is accepted.
  EXPECT_EQ(parse_file_types(R"({"types": [{"id": "x", "name": "X", "ext": [], "mime": []}]})").error(), "missing field `uti`");
  EXPECT_EQ(parse_file_types(R"({"types": [{"id": "x", "name": "X", "ext": [], "mime": [], "uti": [], "default": 1}]})").error(),
            "invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(parse_file_types(R"({"other": 1})").error(), "missing field `types`");
  EXPECT_TRUE(parse_file_types(R"({"types": [], "macOS": {}})"));
}

// The desktop entry is written from the same list at build time; it must claim exactly the
// MIME types of the list, each once, in list order.
TEST(FileTypes, TheDesktopEntryHasNotDrifted) {
  std::ifstream in(QUORLIX_DESKTOP_ENTRY);
  ASSERT_TRUE(in) << "the build writes com.quorlix.app.desktop";
  std::string line, mime_line;
  // substr(9) drops the nine characters of "MimeType="; if the entry held several such lines, the
  // last one would win.
  while (std::getline(in, line))
    if (line.starts_with("MimeType=")) mime_line = line.substr(9);
  std::string expected;
  std::set<std::string> seen;
  auto types = parse_file_types(file_types_json());
  ASSERT_TRUE(types);
  for (const auto& t : *types)
    for (const auto& m : t.mime)
      if (seen.insert(m).second) expected += m + ";";
  EXPECT_EQ(mime_line, expected);
}

// ---------------------------------------------------------------- status and changes

class FakeBackend : public DefaultAppBackend {
 public:
  std::string platform() const override { return "test"; }
  bool can_set() const override { return settable; }
  std::optional<CurrentDefault> current_default(const FileType& type) override {
    auto it = current.find(type.id);
    if (it == current.end()) return std::nullopt;
    return it->second;
  }
  // The id is recorded before the failure check, so a refused id still appears in requests, and
  // the ids before it keep their new default.
  Result<void> make_default(const std::vector<FileType>& types) override {
    for (const auto& t : types) {
      requests.push_back(t.id);
      if (t.id == fail_at) return std::unexpected("refused " + t.id);
      current[t.id] = CurrentDefault{"Quorlix", true};
    }
    return {};
  }

  bool settable = true;
  std::map<std::string, CurrentDefault> current;
  std::vector<std::string> requests;
  std::string fail_at;
};

TEST(DefaultAppStatus, OneRowPerOfferedType) {
  FakeBackend backend;
  backend.current["markdown"] = {"Quorlix", true};
  backend.current["json"] = {"Text Editor", false};
  // markdown is already ours, json belongs to another app, and the other offered types have no
  // recorded default.
  Json status = commands::default_app_status_json(build_default_app_status(backend));
  EXPECT_EQ(status["platform"], "test");
  EXPECT_EQ(status["canSet"], true);
  const auto& rows = status["rows"];
  ASSERT_EQ(rows.size(), 5u);
  // A type with no recorded default gives currentApp null and isDefault false; primary is true
  // here for plain text and false for csv.
  EXPECT_EQ(
      rows[0],
      Json::parse(
          R"({"id":"plain-text","name":"Plain Text","extensions":["txt","text"],"primary":true,"currentApp":null,"isDefault":false})"));
  EXPECT_EQ(rows[1]["isDefault"], true);
  EXPECT_EQ(rows[1]["currentApp"], "Quorlix");
  EXPECT_EQ(rows[3]["currentApp"], "Text Editor");
  EXPECT_EQ(rows[3]["isDefault"], false);
  EXPECT_EQ(rows[4]["extensions"], Json::array({"csv", "tsv"}));
  EXPECT_EQ(rows[4]["primary"], false);

  backend.settable = false;
  Json unsettable = commands::default_app_status_json(build_default_app_status(backend));
  // When the backend cannot set defaults, isDefault is null on every row rather than false.
  for (const auto& row : unsettable["rows"]) EXPECT_EQ(row["isDefault"], nullptr);
}

TEST(MakeDefaultApp, ChecksEveryIdBeforeChangingAnything) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "No file type was chosen."},
      {{"xml"}, "Unknown file type: xml"},
      {{"markdown", "no-such-type"}, "Unknown file type: no-such-type"},
      {{"Markdown"}, "Unknown file type: Markdown"},
  };
  for (const auto& [ids, error] : cases) {
    FakeBackend backend;
    auto r = make_default_app(backend, ids);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), error);
    // The whole list is checked first: an empty list, or an unknown id anywhere including a mere
    // case mismatch, means the backend is never called.
    EXPECT_TRUE(backend.requests.empty());
  }
}

TEST(MakeDefaultApp, ClaimsInRequestOrderAndAnswersTheNewStatus) {
  FakeBackend backend;
  auto r = make_default_app(backend, {"json", "plain-text", "json"});
  ASSERT_TRUE(r) << r.error();
  // Duplicates are passed on rather than removed, and the order follows the request.
  EXPECT_EQ(backend.requests, (std::vector<std::string>{"json", "plain-text", "json"}));
  const Json status = commands::default_app_status_json(*r);
  // The returned status already reflects the change; in offered order, row 0 is plain-text, row 3
  // is json and row 1 is markdown, which was not requested.
  EXPECT_EQ(status["rows"][0]["isDefault"], true);
  EXPECT_EQ(status["rows"][3]["isDefault"], true);
  EXPECT_EQ(status["rows"][1]["isDefault"], false);

  FakeBackend failing;
  failing.fail_at = "plain-text";
  auto f = make_default_app(failing, {"json", "plain-text"});
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error(), "refused plain-text");
  EXPECT_TRUE(failing.current.contains("json"));  // what changed before the failure stays
}

}  // namespace
}  // namespace quorlix::default_app
