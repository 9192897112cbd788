// Export of a 1 MiB Markdown document with a table, as HTML, PDF and PNG, on the program's own
// GTK host: each figure is the median of a few runs, split into building the page, loading it
// in the export view, printing or capturing, and writing the file.
//
// Targets: HTML under 50 ms; PDF and PNG each under 2 s on this machine's software rendering.
// A 1 MiB document is far taller than one image may be (16,384 px), so its PNG export is
// refused after measuring; that refusal is timed, and beside it the PNG of the tallest page an
// image takes at full scale (8,192 CSS px: a 1600 x 16384 image).
//
// Without a display the benchmark runs itself again under xvfb-run.
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "export/detail/markdown_child.h"
#include "export/export.h"
#include "host/gtk/gtk_host.h"

namespace {

namespace fs = std::filesystem;
using quorlix::exporting::ExportRequest;
using quorlix::exporting::ExportTimings;

constexpr std::size_t kDocumentBytes = 1024 * 1024;
constexpr int kHtmlRuns = 9;
constexpr int kRenderRuns = 3;

double ms(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Sections of prose, lists and code, with one table of 200 rows near the start, to 1 MiB.
std::string markdown_document(std::size_t bytes) {
  std::string doc = "# Benchmark document\n\nAn export of a long Markdown document with a table.\n\n";
  doc += "| Name | Value | Notes |\n|:-----|------:|-------|\n";
  for (int row = 0; row < 200; ++row)
    doc += "| item " + std::to_string(row) + " | " + std::to_string(row * 37 % 1000) + " | some *notes* for row " + std::to_string(row) +
           " |\n";
  doc += "\n";
  for (int section = 1; doc.size() < bytes; ++section) {
    doc += "## Section " + std::to_string(section) + "\n\n";
    doc +=
        "The quick brown fox jumps over the lazy dog, with **strong** words, `inline code` and a [link](https://example.com). "
        "Pack my box with five dozen liquor jugs; sphinx of black quartz, judge my vow.\n\n";
    doc += "- first point of the section\n- second point, ~~struck~~ and kept\n- [x] a finished task\n\n";
    doc += "```cpp\nint main() { return " + std::to_string(section) + "; }\n```\n\n";
  }
  doc.resize(bytes);
  return doc;
}

struct Figure {
  std::string name;
  std::string outcome;
  ExportTimings median;
  double total_ms = 0;
};

ExportTimings median_of(std::vector<ExportTimings> runs) {
  auto pick = [&](std::chrono::nanoseconds ExportTimings::*phase) {
    std::vector<std::chrono::nanoseconds> v;
    for (const auto& r : runs) v.push_back(r.*phase);
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  return {pick(&ExportTimings::build), pick(&ExportTimings::load), pick(&ExportTimings::render), pick(&ExportTimings::write)};
}

Figure measure(quorlix::host::Host& host, std::string name, const ExportRequest& request, int runs) {
  Figure figure{std::move(name), "ok", {}, 0};
  std::vector<ExportTimings> timings;
  std::vector<double> totals;
  for (int i = 0; i < runs; ++i) {
    ExportTimings t;
    auto start = std::chrono::steady_clock::now();
    auto result = quorlix::exporting::run_export(host, request, &t);
    totals.push_back(ms(std::chrono::steady_clock::now() - start));
    if (!result) figure.outcome = result.error();
    timings.push_back(t);
  }
  std::sort(totals.begin(), totals.end());
  figure.total_ms = totals[totals.size() / 2];
  figure.median = median_of(timings);
  return figure;
}

// A figure meets its target when the export ended as expected (written, or refused for a
// refusal scenario) within the time.
void print(const Figure& f, double target_ms, const char* render_name, bool refusal) {
  bool met = (f.outcome == "ok") != refusal && f.total_ms < target_ms;
  std::printf("  %-34s %8.1f ms (< %4.0f ms) %-4s  build %6.1f  load %7.1f  %-7s %7.1f  write %5.1f\n", f.name.c_str(), f.total_ms,
              target_ms, met ? "ok" : "MISS", ms(f.median.build), ms(f.median.load), render_name, ms(f.median.render), ms(f.median.write));
  if (f.outcome != "ok") std::printf("  %-34s %s\n", "", f.outcome.c_str());
}

// The number of pages: the largest /Count of the PDF's page tree.
int pdf_pages(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int pages = 0;
  for (auto at = bytes.find("/Count "); at != std::string::npos; at = bytes.find("/Count ", at + 1))
    pages = std::max(pages, std::atoi(bytes.c_str() + at + 7));
  return pages;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    std::vector<char*> args{const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                            const_cast<char*>("-screen 0 1280x1024x24")};
    args.insert(args.end(), argv, argv + argc);
    args.push_back(nullptr);
    ::execvp("xvfb-run", args.data());
    std::perror("export_bench: xvfb-run");
    return 1;
  }
  utsname u{};
  ::uname(&u);
  std::printf("export_bench  commit %s  %s %s  %u cpus\n", QUORLIX_BENCH_COMMIT, u.sysname, u.machine, std::thread::hardware_concurrency());

  // The benchmark lies in a folder of its own, not beside the Markdown renderer.
  quorlix::exporting::detail::use_markdown_renderer(QUORLIX_MARKDOWN_RENDERER);
  quorlix::host::GtkHost host({});
  if (auto built = host.build(); !built) return std::printf("no GTK host: %s\n", built.error().c_str()), 1;
  auto out = fs::temp_directory_path() / ("quorlix-export-bench-" + std::to_string(::getpid()));
  fs::create_directories(out);

  struct Row {
    Figure figure;
    double target_ms;
    const char* render;
    bool refusal;
  };
  std::vector<Row> rows;
  std::thread worker([&] {
    ExportRequest request;
    request.source = markdown_document(kDocumentBytes);
    request.title = "bench.md";
    request.mode = "markdown";
    request.table_widths = {std::vector<double>{20, 20, 60}};
    request.locale = "en-US";
    auto run = [&](const char* name, const char* format, const std::string& file, int runs, double target, const char* render,
                   bool refusal = false) {
      request.format = format;
      request.out_path = (out / file).string();
      rows.push_back({measure(host, name, request, runs), target, render, refusal});
    };
    run("html, 1 MiB Markdown", "html", "bench.html", kHtmlRuns, 50, "-");
    run("pdf, 1 MiB Markdown", "pdf", "bench.pdf", kRenderRuns, 2000, "print");
    run("png, 1 MiB Markdown (refused)", "png", "bench.png", kRenderRuns, 2000, "measure", true);
    // With the body's margins (2.5rem above and below) the page is exactly 8,192 CSS px tall.
    request.source = "<div style=\"height: 8112px; background: linear-gradient(#fff, #ccd)\"></div>\n";
    run("png, 8,192 px page (1600 x 16384)", "png", "tall.png", kRenderRuns, 2000, "capture");
    host.post([&host] { host.exit(0); });
  });
  host.run({});
  worker.join();

  std::printf("  document: %zu bytes of Markdown with a 200-row table; medians of %d (HTML) and %d (PDF, PNG) runs\n", kDocumentBytes,
              kHtmlRuns, kRenderRuns);
  for (const auto& row : rows) print(row.figure, row.target_ms, row.render, row.refusal);
  std::error_code ignored;
  auto pdf = out / "bench.pdf";
  if (fs::exists(pdf))
    std::printf("  the PDF: %d pages, %.1f MiB\n", pdf_pages(pdf), static_cast<double>(fs::file_size(pdf)) / (1024 * 1024));
  fs::remove_all(out, ignored);
  return 0;
}
