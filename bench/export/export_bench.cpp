// Export of a 1 MiB Markdown document with a table, as HTML, PDF and PNG, on the program's own
// GTK host: each figure is the median of a few runs, split into building the page, loading it
// in the export view, printing or capturing, and writing the file.
//
// Targets: HTML under 50 ms; PDF and PNG each under 2 s on this machine's software rendering.
// A 1 MiB document is far taller than one image may be (16,384 px), so its PNG export is
// refused after measuring; that refusal is timed, and beside it the PNG of the tallest page an
// image takes at full scale (8,192 CSS px: a 1600 x 16384 image).
//
// Beside them, a configuration reference of about 209 small tables (option, type, default,
// description) printed as PDF, and its twin with each table row written as a list item of the
// same words: many small tables print within 2x of the same words as lists.
// `export_bench tables` runs that pair alone.
//
// Without a display the benchmark runs itself again under xvfb-run.
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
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

// A configuration reference as such documents are written: a title and an introduction, then
// sections of prose, each option group a heading, a sentence and a small table of its options
// (5 to 13 rows: option, type, default, description), about 356 KB in all. With `as_lists`
// each row is a list item of the same words, after a line of the header's.
std::string config_reference(bool as_lists) {
  static const char* const kAreas[] = {"server",    "storage", "cache",  "logging", "auth",  "network", "metrics", "cluster", "backup",
                                       "scheduler", "mail",    "search", "index",   "queue", "tls",     "proxy",   "upload",  "session"};
  static const char* const kParts[] = {"http",    "limits",     "pool",      "retry",  "timeouts", "files",
                                       "memory",  "compaction", "audit",     "tokens", "workers",  "buffers",
                                       "headers", "replicas",   "snapshots", "locks",  "rotation", "export"};
  static const char* const kKeys[] = {"enabled", "max_entries", "timeout", "path",   "level", "interval", "size",    "port",     "host",
                                      "threads", "ttl",         "format",  "prefix", "mode",  "limit",    "backoff", "compress", "verify"};
  static const char* const kTypes[] = {"integer", "string", "boolean", "duration", "size", "list of strings", "enum", "float"};
  static const char* const kDefaults[] = {"8080", "\"info\"",         "true", "false", "30s", "64 MiB", "[]",
                                          "4",    "\"/var/lib/app\"", "0.75", "none",  "1h"};
  static const char* const kWords[] = {"the",     "number",   "of",         "entries",  "kept",   "before",  "older",   "ones",    "are",
                                       "dropped", "when",     "set",        "server",   "writes", "each",    "request", "to",      "this",
                                       "file",    "and",      "rotates",    "it",       "daily",  "seconds", "waited",  "for",     "a",
                                       "reply",   "retry",    "connection", "limit",    "per",    "client",  "worker",  "threads", "that",
                                       "serve",   "queue",    "bytes",      "held",     "in",     "memory",  "only",    "applies", "with",
                                       "value",   "disables", "feature",    "entirely", "path"};
  std::uint32_t seed = 58;
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  auto sentence = [&](int words) {
    std::string text;
    for (int i = 0; i < words; ++i) {
      std::string word = kWords[next(std::size(kWords))];
      if (i == 0) word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
      text += (i ? " " : "") + word;
    }
    return text + ".";
  };
  std::string doc = "# Configuration reference\n\n";
  for (int i = 0; i < 3; ++i) doc += sentence(40) + " " + sentence(30) + "\n\n";
  int group = 0;
  for (std::size_t area = 0; doc.size() < 356 * 1000; area = (area + 1) % std::size(kAreas)) {
    doc += "## " + std::string(kAreas[area]) + "\n\n" + sentence(35) + " " + sentence(25) + "\n\n";
    for (int g = 0; g < 4 && doc.size() < 356 * 1000; ++g, ++group) {
      std::string prefix = std::string(kAreas[area]) + "." + kParts[(area * 7 + g * 5 + group) % std::size(kParts)];
      doc += "### `" + prefix + "`\n\n" + sentence(20) + "\n\n";
      doc += as_lists ? "Option, type, default, description:\n\n" : "| Option | Type | Default | Description |\n|---|---|---|---|\n";
      int rows = 5 + static_cast<int>(next(9));
      for (int r = 0; r < rows; ++r) {
        std::string option = "`" + prefix + "." + kKeys[next(std::size(kKeys))] + "`";
        std::string type = kTypes[next(std::size(kTypes))];
        std::string value = "`" + std::string(kDefaults[next(std::size(kDefaults))]) + "`";
        std::string what = sentence(9 + static_cast<int>(next(20)));
        doc += as_lists ? "- " + option + ", " + type + ", " + value + ": " + what + "\n"
                        : "| " + option + " | " + type + " | " + value + " | " + what + " |\n";
      }
      doc += "\n";
    }
  }
  return doc;
}

int count_tables(const std::string& doc) {
  int tables = 0;
  for (auto at = doc.find("|---|"); at != std::string::npos; at = doc.find("|---|", at + 1))
    if (at == 0 || doc[at - 1] == '\n') ++tables;
  return tables;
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
// A baseline (no target) is printed as such.
void print(const Figure& f, double target_ms, const char* render_name, bool refusal) {
  bool met = (f.outcome == "ok") != refusal && (target_ms <= 0 || f.total_ms < target_ms);
  char target[32] = "(baseline)";
  if (target_ms > 0) std::snprintf(target, sizeof target, "(< %4.0f ms)", target_ms);
  std::printf("  %-34s %8.1f ms %-12s %-4s  build %6.1f  load %7.1f  %-7s %7.1f  write %5.1f\n", f.name.c_str(), f.total_ms, target,
              met ? "ok" : "MISS", ms(f.median.build), ms(f.median.load), render_name, ms(f.median.render), ms(f.median.write));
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
  const bool tables_only = argc > 1 && std::string(argv[1]) == "tables";
  const std::string tables_doc = config_reference(false), lists_doc = config_reference(true);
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
    // The pair: the tables' target is twice what their words take as lists, in this run.
    auto run_pair = [&] {
      request.table_widths = {};
      request.format = "pdf";
      request.source = lists_doc;
      request.out_path = (out / "lists.pdf").string();
      auto lists = measure(host, "pdf, reference as lists", request, kRenderRuns);
      request.source = tables_doc;
      request.out_path = (out / "tables.pdf").string();
      auto tables = measure(host, "pdf, reference as tables", request, kRenderRuns);
      rows.push_back({lists, 0, "print", false});
      rows.push_back({tables, 2 * lists.total_ms, "print", false});
    };
    if (tables_only) {
      run_pair();
      host.post([&host] { host.exit(0); });
      return;
    }
    run("html, 1 MiB Markdown", "html", "bench.html", kHtmlRuns, 50, "-");
    run("pdf, 1 MiB Markdown", "pdf", "bench.pdf", kRenderRuns, 2000, "print");
    run("png, 1 MiB Markdown (refused)", "png", "bench.png", kRenderRuns, 2000, "measure", true);
    // With the body's margins (2.5rem above and below) the page is exactly 8,192 CSS px tall.
    request.source = "<div style=\"height: 8112px; background: linear-gradient(#fff, #ccd)\"></div>\n";
    run("png, 8,192 px page (1600 x 16384)", "png", "tall.png", kRenderRuns, 2000, "capture");
    run_pair();
    host.post([&host] { host.exit(0); });
  });
  host.run({});
  worker.join();

  if (!tables_only)
    std::printf("  document: %zu bytes of Markdown with a 200-row table; medians of %d (HTML) and %d (PDF, PNG) runs\n", kDocumentBytes,
                kHtmlRuns, kRenderRuns);
  for (const auto& row : rows) print(row.figure, row.target_ms, row.render, row.refusal);
  std::error_code ignored;
  auto pdf = out / "bench.pdf";
  if (fs::exists(pdf))
    std::printf("  the PDF: %d pages, %.1f MiB\n", pdf_pages(pdf), static_cast<double>(fs::file_size(pdf)) / (1024 * 1024));
  if (rows.size() >= 2) {
    const auto& lists = rows[rows.size() - 2].figure;
    const auto& tables = rows.back().figure;
    std::printf("  configuration reference: %zu bytes with %d tables, %zu bytes as lists; tables / lists %.2fx (< 2x) %s\n",
                tables_doc.size(), count_tables(tables_doc), lists_doc.size(), tables.total_ms / lists.total_ms,
                tables.total_ms < 2 * lists.total_ms ? "ok" : "MISS");
    for (const char* name : {"lists.pdf", "tables.pdf"})
      if (fs::exists(out / name)) std::printf("  %s: %d pages\n", name, pdf_pages(out / name));
  }
  fs::remove_all(out, ignored);
  return 0;
}
