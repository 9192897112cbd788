// Full highlight versus one-character incremental edit, per grammar and size.
//
// Target: an incremental edit of a 1 MiB file under 5 ms and at least 50x faster than the full
// parse of the same file. Both figures come from the same run on the same text.
#include <sys/utsname.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "syntax/engine.h"

namespace {

using quorlix::syntax::HighlightLanguage;
using Clock = std::chrono::steady_clock;

// Used both to size the texts and to give the MiB and MiB/s figures.
constexpr std::size_t kMiB = 1024 * 1024;
// An even count, so inserts and erases pair up and the text ends as it was built. Sorted, index 10
// of the 20 runs is the median.
constexpr int kEditRuns = 20;

struct Corpus {
  const char* name;
  HighlightLanguage language;
  const char* unit;    // repeated until the size is reached
  const char* needle;  // the edit goes just after its first letter, past the middle
  // Wrap the repeated units. For JSON each unit ends in a comma, so the closing "{}" takes the
  // last comma and the text stays one valid array.
  const char* open = "";
  const char* close = "";
};

const Corpus kCorpora[] = {
    {"C", HighlightLanguage::C,
     "/* block comment */\nstatic int f_N(int a, const char* s) {\n  if (a > 3) return printf(\"%s %d\\n\", s, a);\n"
     "  for (int i = 0; i < a; ++i) { a += i * MAX_VALUE; }\n  return a;\n}\n",
     "printf"},
    {"Rust", HighlightLanguage::Rust,
     "/// doc comment\npub fn f_n(a: u32, s: &str) -> Option<String> {\n    let v: Vec<u8> = Vec::new();\n"
     "    if a > 3 { return Some(format!(\"{} {}\", s, a)); }\n    match a { 0 => None, _ => Some(s.to_string()) }\n}\n",
     "format"},
    {"JSON", HighlightLanguage::Json,
     "  {\"id\": 12345, \"name\": \"item name\", \"tags\": [\"a\", \"b\"], \"price\": 3.25, \"ok\": true, \"x\": null},\n", "name", "[\n",
     "  {}\n]\n"},
};

// Grows until it reaches at least size, so it can run up to one unit past size before close is
// added.
std::string build(const Corpus& c, std::size_t size) {
  std::string text = c.open;
  while (text.size() < size) text += c.unit;
  text += c.close;
  return text;
}

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// Row and column of byte `at`.
std::pair<std::uint64_t, std::uint64_t> position(const std::string& text, std::size_t at) {
  // The row is the number of newlines before at.
  const auto rows = static_cast<std::uint64_t>(std::count(text.begin(), text.begin() + at, '\n'));
  // Searches from at - 1 for the last newline strictly before at; the guard keeps at == 0 from
  // underflowing. For "ab\ncd" with at 4: one row, a newline at 2, so the column is 4 - 2 - 1 = 1.
  const auto lf = text.rfind('\n', at == 0 ? 0 : at - 1);
  return {rows, lf == std::string::npos ? at : at - lf - 1};
}

// Returns 0 or 1; main adds these up as its count of failures.
int run(const Corpus& c, std::size_t size) {
  std::string text = build(c, size);
  auto engine = quorlix::syntax::new_syntax_engine(c.language);
  // The comma operator prints the error first and then returns 1.
  if (!engine) return std::fprintf(stderr, "%s\n", engine.error().c_str()), 1;

  // The full figure times only parse_and_highlight on a fresh engine.
  auto start = Clock::now();
  auto tokens = quorlix::syntax::parse_and_highlight(*engine, text);
  const double full_ms = ms_since(start);
  if (!tokens) return std::fprintf(stderr, "%s\n", tokens.error().c_str()), 1;

  // Insert and remove one character in the middle, alternately, inside an identifier or a key.
  const std::size_t at = text.find(c.needle, text.size() / 2) + 1;
  std::vector<double> edits;
  std::size_t edit_tokens = 0;
  for (int i = 0; i < kEditRuns; ++i) {
    // Even runs insert a 'q' and odd runs erase it again, so each pair restores the text.
    const bool insert = i % 2 == 0;
    const auto [row, col] = position(text, at);
    quorlix::syntax::SyntaxEdit edit{};
    edit.start_byte = at, edit.start_row = row, edit.start_col = col;
    if (insert) {
      text.insert(at, 1, 'q');
      // An insert replaces the empty range at..at with one byte on the same row.
      edit.old_end_byte = at, edit.old_end_row = row, edit.old_end_col = col;
      edit.new_end_byte = at + 1, edit.new_end_row = row, edit.new_end_col = col + 1;
    } else {
      text.erase(at, 1);
      // An erase replaces the one byte at..at+1 with an empty range.
      edit.old_end_byte = at + 1, edit.old_end_row = row, edit.old_end_col = col + 1;
      edit.new_end_byte = at, edit.new_end_row = row, edit.new_end_col = col;
    }
    // The timing covers check_edit and reparse_after_edit together, not the string edit.
    start = Clock::now();
    auto checked = quorlix::syntax::check_edit(*engine, text, edit);
    if (!checked) return std::fprintf(stderr, "edit refused: %s\n", checked.error().expected.c_str()), 1;
    auto result = quorlix::syntax::reparse_after_edit(*engine, text, *checked);
    edits.push_back(ms_since(start));
    if (!result) return std::fprintf(stderr, "%s\n", result.error().c_str()), 1;
    // Keeps the last run's count, taken after an erase, when the text is the same as the one the
    // full parse read.
    edit_tokens = result->tokens.size();
  }
  // Sorted so that the middle entry is the median and back() is the maximum.
  std::ranges::sort(edits);
  const double median = edits[edits.size() / 2];
  // The final text equals the built one, so this is the size that the full parse read.
  const double mb = static_cast<double>(text.size()) / kMiB;
  std::printf(
      "%-5s %4zu MiB  full %9.1f ms %7.1f MiB/s %9zu tokens | edit median %7.3f ms max %7.3f ms %5zu tokens"
      " | full/edit %8.0fx\n",
      c.name, size / kMiB, full_ms, mb / (full_ms / 1000), tokens->size(), median, edits.back(), edit_tokens, full_ms / median);
  return 0;
}

}  // namespace

int main() {
  utsname u{};
  uname(&u);
  std::printf("syntax_bench on %s %s %s, commit %s\n", u.nodename, u.sysname, u.machine, QUORLIX_BENCH_COMMIT);
  int failures = 0;
  // Runs each corpus at 1 and 8 MiB; the exit code is the number of runs that failed.
  for (std::size_t size : {1 * kMiB, 8 * kMiB})
    for (const auto& c : kCorpora) failures += run(c, size);
  return failures;
}
