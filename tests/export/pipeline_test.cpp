// The pipeline against stand-in export views: what each road asks of the view, the texts of
// every failure, and that nothing of an export is left once it answered (no view, no page, no
// temporary PDF, no folder), whichever way it ended.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "../support/sanitizer_scale.h"
#include "export/detail/export_view.h"
#include "fake_views.h"

namespace quorlix::exporting {
namespace {

using testing::FakeHost;
using testing::FakeViews;
using testing::TempRoot;

class Pipeline : public ::testing::Test {
 protected:
  void SetUp() override { out_ = tmp_.path() + "/out"; }

  ExportRequest request(std::string format) {
    ExportRequest r;
    r.source = "# Title\n\nText.\n";
    r.title = "notes.md";
    r.mode = "markdown";
    r.format = std::move(format);
    r.out_path = out_;
    return r;
  }

  // Runs the export on a thread of its own while this thread works as the main thread.
  Result<void> run(const ExportRequest& r, detail::Deadlines deadlines = {}) {
    std::atomic<bool> done{false};
    Result<void> result;
    std::thread worker([&] {
      result = detail::run_export_within(host_, r, nullptr, deadlines);
      done = true;
      host_.post([] {});  // wakes the main loop
    });
    EXPECT_TRUE(host_.run_until([&] { return done.load(); }, std::chrono::seconds(30)));
    worker.join();
    host_.drain();
    return result;
  }

  std::string output() {
    std::ifstream in(out_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Nothing of the export is left but the output file.
  void expect_clean() {
    EXPECT_TRUE(host_.webview_labels().empty());
    for (const auto& spec : host_.views.opened)
      EXPECT_NE(std::find(host_.destroyed.begin(), host_.destroyed.end(), spec.label), host_.destroyed.end());
    for (const auto& entry : tmp_.entries()) EXPECT_EQ(entry, out_) << "left behind";
  }

  TempRoot tmp_;
  FakeHost host_;
  std::string out_;
};

TEST_F(Pipeline, PdfOnTheChosenPaper) {
  ::setenv("LC_ALL", "en_US.UTF-8", 1);
  auto r = request("pdf");
  r.locale = "de-DE";
  auto result = run(r);
  ::unsetenv("LC_ALL");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(output(), "%PDF-1.7 fake");
  auto& views = host_.views;
  ASSERT_EQ(views.opened.size(), 1u);
  EXPECT_TRUE(views.opened[0].label.starts_with("quorlix-export-"));
  EXPECT_TRUE(views.opened[0].url.starts_with("file://"));
  EXPECT_EQ(views.opened[0].title, "Quorlix export");
  EXPECT_EQ(views.opened[0].width, 816);
  EXPECT_EQ(views.opened[0].height, 1056);
  ASSERT_EQ(views.pages.size(), 1u);
  EXPECT_EQ(views.pages[0].width_pt, 612);
  EXPECT_EQ(views.pages[0].height_pt, 792);
  EXPECT_EQ(views.pages[0].margin_pt, kPdfMarginPt);
  // The page and the PDF lie together in the export's own folder, named for this process.
  auto pid = std::to_string(::getpid());
  auto folder = views.printed_to[0].substr(0, views.printed_to[0].rfind('/'));
  EXPECT_TRUE(folder.starts_with(tmp_.path() + "/quorlix-export-"));
  EXPECT_TRUE(views.printed_to[0].substr(folder.size()).starts_with("/quorlix-export-" + pid + "-"));
  EXPECT_TRUE(views.printed_to[0].ends_with(".pdf"));
  expect_clean();
}

TEST_F(Pipeline, PdfWithoutASystemCountryTakesTheLocaleArgument) {
  for (const char* name : {"LC_ALL", "LC_PAPER", "LANG"}) ::unsetenv(name);
  auto r = request("pdf");
  r.locale = "es_MX@euro";
  ASSERT_TRUE(run(r));
  r.locale = std::nullopt;
  ASSERT_TRUE(run(r));
  ASSERT_EQ(host_.views.pages.size(), 2u);
  EXPECT_EQ(host_.views.pages[0].width_pt, 612);
  EXPECT_EQ(host_.views.pages[1].width_pt, 595.28);
  EXPECT_DOUBLE_EQ(host_.views.opened[1].width, 793.7066666666666);
}

TEST_F(Pipeline, PdfSheetFollowsTheWidthThePageStillNeedsAfterItsFit) {
  // A4: the page lays out 616.54 px wide.
  const double layout = print_layout_width(paper_geometry(PaperSize::a4));
  struct Case {
    double wide;
    std::optional<double> scale;  // nothing: refused before printing
  } cases[] = {
      {layout, 1.0},     {617, 1.0},  // a measured whole pixel over a fractional layout width still fits
      {layout + 1, 1.0}, {layout * 2, 0.5}, {layout * 25, 0.04}, {layout * 60, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wide);
    host_.views = FakeViews(host_);
    host_.views.evaluate_with = [&](const std::string&, int) -> Result<std::optional<double>> { return std::optional<double>(c.wide); };
    auto r = request("pdf");
    r.locale = "en-GB";
    auto result = run(r);
    ASSERT_EQ(host_.views.scripts.size(), 1u);
    EXPECT_EQ(host_.views.scripts[0], fit_script(FitFor::print, layout, print_layout_height(paper_geometry(PaperSize::a4))));
    if (c.scale) {
      ASSERT_TRUE(result) << result.error();
      ASSERT_EQ(host_.views.pages.size(), 1u);
      EXPECT_NEAR(host_.views.pages[0].scale, *c.scale, 1e-9);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(),
                "the document is too wide to print (" + std::to_string(static_cast<int>(c.wide)) + " px wide; the limit is 16441 px)");
      EXPECT_TRUE(host_.views.pages.empty());
    }
    expect_clean();
  }
}

TEST_F(Pipeline, PngOfAShortPage) {
  auto result = run(request("png"));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(output(), std::string("\x89PNG\r\n\x1a\n\x01\x02\x03", 11));
  auto& views = host_.views;
  EXPECT_EQ(views.opened[0].width, 800);
  EXPECT_EQ(views.opened[0].height, 600);
  ASSERT_EQ(views.resizes.size(), 1u);
  EXPECT_EQ(views.resizes[0].width, 800u);
  EXPECT_EQ(views.resizes[0].height, 1235u);  // 1234.2 measured
  EXPECT_EQ(views.resizes[0].scale, 2);
  ASSERT_EQ(views.shots.size(), 1u);
  EXPECT_EQ(views.shots[0].height, 1235u);
  // Wide blocks are fitted to the image first, then the height is taken; at the image's size
  // and zoom the shrunk blocks are fitted again, and the height taken again, with the height of
  // what the page holds.
  ASSERT_EQ(views.scripts.size(), 6u);
  EXPECT_EQ(views.scripts[0], fit_script(FitFor::image, 800, kMaxImageHeightPx));
  EXPECT_EQ(views.scripts[1], "Math.ceil(Math.max(document.documentElement.scrollHeight, document.body ? document.body.scrollHeight : 0))");
  EXPECT_EQ(views.scripts[2], "window.innerHeight");
  EXPECT_EQ(views.scripts[3], refit_script());
  EXPECT_EQ(views.scripts[4], views.scripts[1]);
  EXPECT_EQ(views.scripts[5], "Math.ceil(document.documentElement.getBoundingClientRect().height)");
  expect_clean();
}

TEST_F(Pipeline, PngOfAPageThatIsShorterAtTheImagesSizeKeepsNoEmptyHeight) {
  // Measured at 3000 px in the narrow view, the page holds 2500 px once full size: the image is
  // 2500 px tall. A page that holds 300 px keeps the 600 px it was measured in.
  for (double holds : {2500.0, 300.0}) {
    SCOPED_TRACE(holds);
    host_.views = FakeViews(host_);
    host_.views.evaluate_with = [this, holds](const std::string& script, int) -> Result<std::optional<double>> {
      double taken = host_.views.resizes.empty() ? 600 : host_.views.resizes.back().height;
      if (script == "window.innerHeight") return std::optional<double>(taken);
      if (script.find("getBoundingClientRect") != std::string::npos) return std::optional<double>(holds);
      return std::optional<double>(host_.views.resizes.empty() ? std::max(holds + 500, 600.0) : std::max(holds, taken));
    };
    auto result = run(request("png"));
    ASSERT_TRUE(result) << result.error();
    ASSERT_FALSE(host_.views.resizes.empty());
    EXPECT_EQ(host_.views.shots[0].height, holds > 600 ? 2500u : 600u);
    expect_clean();
  }
}

TEST_F(Pipeline, PngOfAPageThatGrowsAtTheImagesSizeHoldsItsEnd) {
  // Text wraps a little otherwise at the image's zoom: the page is 40 px taller once resized,
  // and the image is made that tall; a page that grows on and on is taken at its third growth.
  for (bool endless : {false, true}) {
    SCOPED_TRACE(endless);
    host_.views = FakeViews(host_);
    host_.views.evaluate_with = [this, endless](const std::string& script, int) -> Result<std::optional<double>> {
      double taken = host_.views.resizes.empty() ? 600 : host_.views.resizes.back().height;
      if (script == "window.innerHeight") return std::optional<double>(taken);
      if (host_.views.resizes.empty()) return std::optional<double>(1234.2);
      return std::optional<double>(endless ? taken + 40 : 1275);
    };
    auto result = run(request("png"));
    ASSERT_TRUE(result) << result.error();
    auto& views = host_.views;
    std::vector<std::uint32_t> heights;
    for (auto& r : views.resizes) heights.push_back(r.height);
    if (endless) {
      EXPECT_EQ(heights, (std::vector<std::uint32_t>{1235, 1275, 1315, 1355}));
    } else {
      EXPECT_EQ(heights, (std::vector<std::uint32_t>{1235, 1275}));
    }
    ASSERT_EQ(views.shots.size(), 1u);
    EXPECT_EQ(views.shots[0].height, heights.back());
    expect_clean();
  }
}

TEST_F(Pipeline, PngWaitsUntilThePageTookItsSize) {
  host_.views.evaluate_with = [](const std::string& script, int call) -> Result<std::optional<double>> {
    if (script != "window.innerHeight") return std::optional<double>(9000);
    return std::optional<double>(call < 6 ? 600.0 : 8999.5);
  };
  ASSERT_TRUE(run(request("png")));
  EXPECT_EQ(host_.views.scripts.size(), 9u);  // the fit, the measure, five reads, the refit, both measures again
  EXPECT_DOUBLE_EQ(host_.views.shots[0].scale, 1.82);
  expect_clean();
}

TEST_F(Pipeline, Failures) {
  struct Case {
    const char* name;
    std::string format;
    std::function<void(FakeViews&)> arrange;
    std::string error;
  };
  auto number = [](double v) { return [v](const std::string&, int) -> Result<std::optional<double>> { return std::optional<double>(v); }; };
  const Case cases[] = {
      {"unknown format", "PDF", [](FakeViews&) {}, R"(unknown export format "PDF")"},
      {"view refused", "pdf", [](FakeViews& v) { v.refuse_open = "no display"; }, "couldn't create the export view: no display"},
      {"print failed", "pdf",
       [](FakeViews& v) { v.print_result = std::unexpected(std::string("the print system couldn't create the PDF")); },
       "the print system couldn't create the PDF"},
      {"print dropped", "pdf", [](FakeViews& v) { v.print_answer = FakeViews::Answer::drop; },
       "the export view closed while printing the PDF"},
      {"no PDF written", "pdf", [](FakeViews& v) { v.write_pdf = false; },
       "the PDF wasn't written: No such file or directory (os error 2)"},
      {"not a PDF", "pdf", [](FakeViews& v) { v.pdf_bytes = "%PDX-1"; }, "the PDF renderer produced no usable output"},
      {"four bytes", "pdf", [](FakeViews& v) { v.pdf_bytes = "%PDF"; }, "the PDF renderer produced no usable output"},
      {"script threw", "png",
       [](FakeViews& v) {
         v.evaluate_with = [](const std::string&, int) -> Result<std::optional<double>> {
           return std::unexpected(std::string("ReferenceError: x"));
         };
       },
       "measuring the page failed: ReferenceError: x"},
      {"fit threw", "pdf",
       [](FakeViews& v) {
         v.evaluate_with = [](const std::string&, int) -> Result<std::optional<double>> {
           return std::unexpected(std::string("TypeError: y"));
         };
       },
       "measuring the page failed: TypeError: y"},
      {"script gave text", "png",
       [](FakeViews& v) {
         v.evaluate_with = [](const std::string&, int) -> Result<std::optional<double>> { return std::optional<double>(); };
       },
       "measuring the page returned no number"},
      {"too tall", "png", [&](FakeViews& v) { v.evaluate_with = number(16385); },
       "the document is too long for a single image (16385 px tall; the limit is 16384 px). Export it as PDF instead"},
      {"resize dropped", "png", [](FakeViews& v) { v.resize_answer = FakeViews::Answer::drop; },
       "the export view closed while resizing the page"},
      {"snapshot dropped", "png", [](FakeViews& v) { v.snapshot_answer = FakeViews::Answer::drop; },
       "the export view closed while capturing the image"},
      {"snapshot failed", "png", [](FakeViews& v) { v.snapshot_result = std::unexpected(std::string("the snapshot returned no image")); },
       "the snapshot returned no image"},
      {"not a PNG", "png", [](FakeViews& v) { v.snapshot_result = Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0}; },
       "the PNG renderer produced no usable output"},
      {"page unreadable, pdf", "pdf", [](FakeViews& v) { v.load = FakeViews::Load::fail; },
       "the export view couldn't load the page: Permission denied"},
      {"page unreadable, png", "png", [](FakeViews& v) { v.load = FakeViews::Load::fail; },
       "the export view couldn't load the page: Permission denied"},
      {"closed while loading", "pdf", [](FakeViews& v) { v.load = FakeViews::Load::never; },
       "the export view closed while loading the page"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host_.views = FakeViews(host_);
    c.arrange(host_.views);
    auto r = request(c.format);
    if (std::string(c.name) == "closed while loading") {
      // The view is destroyed (as Quit does) while the export waits for its page.
      std::atomic<bool> done{false};
      Result<void> result;
      std::thread worker([&] {
        result = detail::run_export_within(host_, r, nullptr, {});
        done = true;
        host_.post([] {});
      });
      ASSERT_TRUE(host_.run_until([&] { return !host_.webview_labels().empty(); }, std::chrono::seconds(60)));
      ASSERT_TRUE(host_.destroy(host_.webview_labels().front()));
      ASSERT_TRUE(host_.run_until([&] { return done.load(); }, std::chrono::seconds(60)));
      worker.join();
      host_.drain();
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.error);
    } else {
      auto result = run(r);
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.error);
    }
    EXPECT_FALSE(std::filesystem::exists(out_));
    expect_clean();
  }
}

// A few kilobytes that the Markdown parser would fill to columns x rows table cells.
std::string blown_up_table(int columns, int rows) {
  std::string source;
  for (int i = 0; i < columns; ++i) source += "x|";
  source += "\n";
  for (int i = 0; i < columns; ++i) source += "-|";
  source += "\n";
  for (int i = 0; i < rows; ++i) source += "x\n";
  return source;
}

TEST_F(Pipeline, ATableTooLargeToRenderIsRefusedBeforeAnythingIsMade) {
  for (const char* format : {"html", "pdf", "png"}) {
    SCOPED_TRACE(format);
    auto r = request(format);
    // Over the limit, yet small enough to finish should the refusal ever go missing.
    r.source = "Intro\n\n" + blown_up_table(2000, 1500);
    auto result = run(r);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "the table at line 3 is too large to export");
    EXPECT_TRUE(host_.views.opened.empty());
    EXPECT_FALSE(std::filesystem::exists(out_));
    expect_clean();
  }
  // As plain text the same characters are just text.
  auto r = request("html");
  r.source = blown_up_table(2000, 1500);
  r.mode = "plaintext";
  EXPECT_TRUE(run(r));
}

// A runaway that no look at the lines foresees (the parser is quadratic in these shapes): the
// render is stopped at its deadline, before any view or file is made, and the next export runs.
TEST_F(Pipeline, AMarkdownRenderThatRunsAwayIsStoppedBeforeAnythingIsMade) {
  std::string rows, images;
  while (rows.size() < 1'000'000) rows += "a|b\n-|-|-\n";
  while (images.size() < 1'000'000) images += "![[]()";
  // Each render runs until its deadline, on a core of its own: a sanitizer build, whose suites
  // are the long ones, stops them at one second, the shortest render deadline there is (whole
  // seconds), still minutes before these parses would end.
  const std::chrono::seconds render(test_support::full_or_sanitized(2, 1));
  for (const char* format : {"html", "pdf", "png"}) {
    for (const auto& source : {rows, images}) {
      SCOPED_TRACE(format);
      auto r = request(format);
      r.source = source;
      auto result = run(r, detail::Deadlines{std::chrono::seconds(20), std::chrono::seconds(60), render});
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), "the document is too complex to render as Markdown");
      EXPECT_TRUE(host_.views.opened.empty());
      EXPECT_FALSE(std::filesystem::exists(out_));
      expect_clean();
    }
  }
  EXPECT_TRUE(run(request("html")));
}

// A pasted table of four million cells inside a fence is code, and exports as such.
TEST_F(Pipeline, ATableInFencedCodeExports) {
  auto r = request("html");
  std::string table = "| a | b | c | d | e | f | g | h | i | j |\n|---|---|---|---|---|---|---|---|---|---|\n";
  for (int i = 0; i < 400'000; ++i) table += "| 1 | 2 | 3 | 4 | 5 | 6 | 7 | 8 | 9 | 0 |\n";
  r.source = "# Dump\n\n```\n" + table + "```\n\n| x | y |\n|---|---|\n| 1 | 2 |\n";
  auto result = run(r);
  ASSERT_TRUE(result) << result.error();
  auto page = output();
  EXPECT_NE(page.find("<pre><code>| a | b | c |"), std::string::npos);
  EXPECT_NE(page.find("</code></pre>\n<table>\n<thead>\n<tr>\n<th>x</th>"), std::string::npos);
}

// The refusal comes before the parse: within a gigabyte of address space (the parse alone
// would take several) and with an alarm as a guard against a hang.
TEST_F(Pipeline, ATableTooLargeToRenderCostsNoMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto r = request("html");
  r.source = blown_up_table(6000, 6000);  // 36 million cells, 42 KB
  auto export_within_a_gigabyte = [&] {
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = std::uint64_t{1} << 30;
    ::setrlimit(RLIMIT_AS, &limit);
    ::alarm(120);
    auto result = detail::run_export_within(host_, r, nullptr, {});
    std::_Exit(!result && result.error() == "the table at line 1 is too large to export" ? 0 : 1);
  };
  EXPECT_EXIT(export_within_a_gigabyte(), ::testing::ExitedWithCode(0), "");
}

TEST_F(Pipeline, AnOutputThatCannotBeWrittenStillCleansUp) {
  for (const char* format : {"html", "pdf", "png"}) {
    auto r = request(format);
    r.out_path = tmp_.path() + "/missing/out." + format;
    auto result = run(r);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "couldn't write " + r.out_path + ": No such file or directory (os error 2)");
    expect_clean();
  }
}

TEST_F(Pipeline, ATemporaryFolderThatIsNotUtf8FailsThePdfAtOnce) {
  std::string folder = tmp_.path() + "/not \xff utf-8";
  std::filesystem::create_directory(folder);
  ::setenv("TMPDIR", folder.c_str(), 1);
  auto r = run(request("pdf"));
  ::setenv("TMPDIR", tmp_.path().c_str(), 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "the temporary PDF path isn't valid UTF-8");
  EXPECT_TRUE(host_.views.opened.empty());
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  std::filesystem::remove(folder);
  expect_clean();
}

TEST_F(Pipeline, ThePageMustFinishLoadingAtItsOwnPath) {
  host_.views.load = FakeViews::Load::other_path_then_page;
  ASSERT_TRUE(run(request("pdf")));
  // A failure elsewhere (a navigation the view refused, say) is not the page's.
  host_.views = FakeViews(host_);
  host_.views.load = FakeViews::Load::other_path_fails_then_page;
  ASSERT_TRUE(run(request("pdf")));
  expect_clean();
}

TEST_F(Pipeline, ALoadPastItsDeadlineStopsThePicturesItWaitsForOrFailsNamingThem) {
  const detail::Deadlines quick{std::chrono::seconds(1), std::chrono::seconds(1), std::chrono::seconds(60), std::chrono::seconds(1)};
  const std::string slow = "the picture https://example.com/slow.png";
  const std::string timed_out = "timed out after 1 s loading the page";
  struct Case {
    std::string format;
    // What the view answers when asked which pictures it waits for, and to stop them (nothing:
    // it does not answer; "stopped": the document was in; empty: it was not).
    std::optional<std::string> still_loading, stop_pictures;
    bool finish_when_stopped;
    std::string error;  // empty: the export prints
    std::size_t stopped;
  };
  const Case cases[] = {
      {"pdf", std::nullopt, std::nullopt, true, timed_out, 0},
      {"pdf", slow, std::nullopt, true, timed_out + " (still waiting for " + slow + ")", 0},
      {"pdf", slow, "stopped", true, "", 1},
      {"png", slow, "stopped", true, "", 1},
      // A load that still does not end once stopped fails as the deadline's, naming the pictures.
      {"pdf", slow, "stopped", false, timed_out + " (still waiting for " + slow + ")", 1},
      // A document that is not in yet is not stopped.
      {"pdf", std::nullopt, "", true, timed_out, 0},
  };
  const auto said = [](const std::optional<std::string>& answer) { return answer ? "\"" + *answer + "\"" : "no answer"; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format + ": " + said(c.still_loading) + ", then " + said(c.stop_pictures));
    host_.views = FakeViews(host_);
    host_.views.load = FakeViews::Load::started_only;
    host_.views.still_loading = c.still_loading;
    host_.views.stop_pictures = c.stop_pictures;
    host_.views.finish_when_stopped = c.finish_when_stopped;
    auto r = run(request(c.format), quick);
    EXPECT_EQ(r ? std::string() : r.error(), c.error);
    EXPECT_EQ(host_.views.stopped.size(), c.stopped);
    expect_clean();
  }
}

TEST_F(Pipeline, StepsThatNeverAnswerTimeOut) {
  struct Case {
    std::string format;
    std::function<void(FakeViews&)> arrange;
    std::string error;
  };
  const Case cases[] = {
      {"pdf", [](FakeViews& v) { v.print_answer = FakeViews::Answer::never; }, "timed out after 1 s printing the PDF"},
      {"png", [](FakeViews& v) { v.resize_answer = FakeViews::Answer::never; }, "timed out after 1 s resizing the page"},
      {"png", [](FakeViews& v) { v.snapshot_answer = FakeViews::Answer::never; }, "timed out after 1 s capturing the image"},
  };
  for (const auto& c : cases) {
    host_.views = FakeViews(host_);
    c.arrange(host_.views);
    auto r = run(request(c.format), detail::Deadlines{std::chrono::seconds(1), std::chrono::seconds(1)});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    expect_clean();
  }
}

TEST_F(Pipeline, APageThatNeverTakesItsSizeIsGivenUpAfterFortyReads) {
  host_.views.evaluate_with = [](const std::string& script, int) -> Result<std::optional<double>> {
    return std::optional<double>(script == "window.innerHeight" ? 600.0 : 2400.0);
  };
  auto r = run(request("png"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "the page didn't take the full-document size (600 of 2400 px)");
  EXPECT_EQ(host_.views.scripts.size(), 42u);  // the fit, the measure, then forty reads
  expect_clean();

  host_.views = FakeViews(host_);
  host_.views.evaluate_with = [](const std::string& script, int) -> Result<std::optional<double>> {
    return std::optional<double>(script == "window.innerHeight" ? 599.5 : 2400.0);
  };
  r = run(request("png"));
  EXPECT_EQ(r.error(), "the page didn't take the full-document size (599.5 of 2400 px)");
}

TEST_F(Pipeline, TwoExportsAtOnceKeepApart) {
  std::atomic<int> done{0};
  Result<void> first, second;
  auto a = request("pdf"), b = request("pdf");
  b.out_path = out_ + "2";
  std::thread one([&] {
    first = detail::run_export_within(host_, a, nullptr, {});
    ++done;
    host_.post([] {});
  });
  std::thread two([&] {
    second = detail::run_export_within(host_, b, nullptr, {});
    ++done;
    host_.post([] {});
  });
  ASSERT_TRUE(host_.run_until([&] { return done.load() == 2; }, std::chrono::seconds(30)));
  one.join();
  two.join();
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  ASSERT_EQ(host_.views.opened.size(), 2u);
  EXPECT_NE(host_.views.opened[0].label, host_.views.opened[1].label);
  EXPECT_NE(host_.views.opened[0].url, host_.views.opened[1].url);
  EXPECT_NE(host_.views.printed_to[0], host_.views.printed_to[1]);
  EXPECT_TRUE(host_.webview_labels().empty());
}

TEST_F(Pipeline, TimingsAddUp) {
  ExportTimings timings;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    (void)detail::run_export_within(host_, request("pdf"), &timings, {});
    done = true;
    host_.post([] {});
  });
  host_.run_until([&] { return done.load(); }, std::chrono::seconds(30));
  worker.join();
  EXPECT_GT(timings.build.count(), 0);
  EXPECT_GT(timings.load.count(), 0);
  EXPECT_GT(timings.render.count(), 0);
  EXPECT_GT(timings.write.count(), 0);
}

}  // namespace
}  // namespace quorlix::exporting
