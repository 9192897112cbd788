// export_document's arguments as the page sends them: the reading order, the table widths'
// shapes and their texts, and the refusal of a host that has nothing to render with.
#include "commands/export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/headless/headless_host.h"

namespace quorlix::commands {
namespace {

// A host that offers export views (none of which the HTML road touches).
class ViewsHost : public host::HeadlessHost {
 public:
  // Every export view method refuses or does nothing; open fails with "no views here".
  struct NoViews : host::ExportViews {
    Result<void> open(host::ExportViewSpec) override { return std::unexpected(std::string("no views here")); }
    void evaluate(std::string_view, const std::string&, std::function<void(Result<std::optional<double>>)>) override {}
    void resize(std::string_view, std::uint32_t, std::uint32_t, double, std::function<void()>) override {}
    void snapshot(std::string_view, double, std::uint32_t, std::uint32_t, std::function<void(Result<Bytes>)>) override {}
    void print_pdf(std::string_view, const std::string&, host::PdfPage, std::function<void(Result<void>)>) override {}
  } views;
  host::ExportViews* export_views() override { return &views; }
};

// Calls cmd_export_document directly with an empty Reply, so its Result comes back here without
// any dispatch.
Result<Json> run(host::Host& host, host::Payload payload) {
  host::CommandCall call{"export_document", std::move(payload), "main", host::Reply()};
  Invocation inv(host, call);
  return cmd_export_document(inv);
}

// Source is a two-column table; any entry in extra replaces or adds a key of these base arguments.
Json args(Json extra = Json::object()) {
  Json a{{"source", "| a | b |\n|---|---|\n| 1 | 2 |\n"},
         {"title", "t.md"},
         {"mode", "markdown"},
         {"format", "html"},
         {"outPath", "/nonexistent/x"}};
  for (auto& [k, v] : extra.items()) a[k] = v;
  return a;
}

std::string invalid(std::string_view key, std::string_view cause) {
  return "invalid args `" + std::string(key) + "` for command `export_document`: " + std::string(cause);
}

TEST(ExportArgs, ShapesAndTexts) {
  ViewsHost host;
  struct Case {
    Json args;
    std::string error;
  };
  const Case cases[] = {
      {Json::object(), invalid("source", "command export_document missing required key source")},
      {args({{"title", nullptr}}), invalid("title", "invalid type: null, expected a string")},
      {args({{"outPath", 3}}), invalid("outPath", "invalid type: integer `3`, expected a string")},
      {args({{"codeFont", 1}}), invalid("codeFont", "invalid type: integer `1`, expected a string")},
      {args({{"locale", false}}), invalid("locale", "invalid type: boolean `false`, expected a string")},
      {args({{"tableWidths", "x"}}), invalid("tableWidths", "invalid type: string \"x\", expected a sequence")},
      {args({{"tableWidths", Json{{"a", 1}}}}), invalid("tableWidths", "invalid type: map, expected a sequence")},
      {args({{"tableWidths", Json::array({1})}}), invalid("tableWidths", "invalid type: integer `1`, expected a sequence")},
      {args({{"tableWidths", Json::array({Json::array({"a"})})}}), invalid("tableWidths", "invalid type: string \"a\", expected f64")},
      {args({{"tableWidths", Json::array({Json::array({1, nullptr})})}}), invalid("tableWidths", "invalid type: null, expected f64")},
      {args({{"tableWidths", Json::array({Json::array({true})})}}), invalid("tableWidths", "invalid type: boolean `true`, expected f64")},
      // Argument errors come before the format's own check.
      {args({{"format", "PDF"}, {"locale", 5}}), invalid("locale", "invalid type: integer `5`, expected a string")},
      {args({{"format", "PDF"}}), "unknown export format \"PDF\""},
  };
  for (const auto& c : cases) {
    auto r = run(host, c.args);
    ASSERT_FALSE(r) << c.args.dump();
    EXPECT_EQ(r.error(), c.error) << c.args.dump();
  }
}

TEST(ExportArgs, WidthsReachThePage) {
  ViewsHost host;
  // The process id in the name keeps concurrent test runs from sharing a directory.
  auto dir = std::filesystem::temp_directory_path() / ("qx-export-args-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto out = (dir / "out.html").string();
  // The widths 1 and 3.0 sum to 4, so they come out as 25.00% and 75.00%. A null entry means that
  // table gets no widths, so [null,[1]] gives the first table no colgroup.
  for (Json widths : {Json(nullptr), Json::array({Json::array({1, 3.0})}), Json::array({nullptr, Json::array({1})})}) {
    // A null codeFont or locale is taken as absent.
    auto r = run(host, args({{"outPath", out}, {"tableWidths", widths}, {"codeFont", nullptr}, {"locale", nullptr}}));
    ASSERT_TRUE(r) << r.error();
    // A finished export answers null.
    EXPECT_EQ(*r, Json(nullptr));
    std::ifstream in(out);
    std::stringstream page;
    page << in.rdbuf();
    bool grouped =
        page.str().find(R"(<colgroup class="quorlix-widths"><col style="width: 25.00%"><col style="width: 75.00%"></colgroup>)") !=
        std::string::npos;
    EXPECT_EQ(grouped, widths.is_array() && widths[0].is_array()) << widths.dump();
  }
  std::filesystem::remove_all(dir);
}

// With no export views, every format is refused with the same display message.
TEST(ExportArgs, AHostWithoutADisplayRefusesEveryExport) {
  host::HeadlessHost host;
  for (const char* format : {"html", "pdf", "png"}) {
    auto r = run(host, args({{"format", format}}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "export needs a display: this host has no web view to render in");
  }
  // Its arguments are still read first.
  EXPECT_EQ(run(host, args({{"tableWidths", 1}})).error(), invalid("tableWidths", "invalid type: integer `1`, expected a sequence"));
  // A bytes payload fails at source, the first key read.
  EXPECT_EQ(run(host, Bytes{1, 2}).error(),
            invalid("source", "command export_document expected a value for key source but the IPC call used a bytes payload"));
}

}  // namespace
}  // namespace quorlix::commands
