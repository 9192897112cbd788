#include <algorithm>
#include <cstdint>
#include <limits>

#include "export/export.h"

namespace quorlix::exporting {

namespace {

// cmark-gfm gives every row of a table as many cells as its delimiter row has columns, filling
// the missing ones, so a few kilobytes of text ("x|" 6,000 times, a delimiter row and 6,000
// one-character rows) make 36 million cells: minutes of work and gigabytes of memory. Its
// renderer also finds each cell's column by walking the row from its start, and its row parser
// appends every cell of a row to the end of a list, so each row costs the square of its width.
//
// The limits, measured on this library: a cell costs about 250 to 450 bytes between the parse
// and the page, and a step of a walk about 1 to 3.5 ns. 2,500,000 cells keep the memory near one
// gigabyte and still take a real table of 200 columns by 10,000 rows (2,000,200 cells, 8e8
// steps, about 3.5 s and 860 MB); 2e9 steps keep the walks to a few seconds.
constexpr std::uint64_t kMaxTableCells = 2'500'000;
constexpr std::uint64_t kMaxTableSteps = 2'000'000'000;

// What the parser treats as a blank line, which ends every table.
bool is_blank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

std::uint64_t pipes(std::string_view line) { return static_cast<std::uint64_t>(std::count(line.begin(), line.end(), '|')); }

// The columns the line would have as a delimiter row: the runs of hyphens in its tail of
// hyphens, colons, pipes, spaces and tabs, whatever container markers ("> ", "1. ") precede
// it. A real delimiter row has one run per column; other lines only count more. 0: no hyphen.
std::uint64_t delimiter_columns(std::string_view line) {
  auto tail_start = line.find_last_not_of("-:| \t");
  auto tail = tail_start == std::string_view::npos ? line : line.substr(tail_start + 1);
  std::uint64_t runs = 0;
  for (std::size_t i = 0; i < tail.size(); ++i)
    if (tail[i] == '-' && (i == 0 || tail[i - 1] != '-')) ++runs;
  return runs;
}

// A fence line: up to three spaces, then three or more backticks or tildes. Gives the fence's
// character and length; an opening fence of backticks takes no backtick after it.
struct Fence {
  char mark = 0;
  std::size_t length = 0;
};
Fence fence_of(std::string_view line) {
  std::size_t indent = 0;
  while (indent < line.size() && indent < 4 && line[indent] == ' ') ++indent;
  if (indent > 3 || indent == line.size() || (line[indent] != '`' && line[indent] != '~')) return {};
  char mark = line[indent];
  auto end = line.find_first_not_of(mark, indent);
  std::size_t length = (end == std::string_view::npos ? line.size() : end) - indent;
  if (length < 3) return {};
  return {mark, length};
}
bool opens_fence(std::string_view line, Fence fence) {
  return fence.mark != '`' || line.find('`', line.find_first_not_of(" `")) == std::string_view::npos;
}
// The fence `open` ends at a line of its own character, at least as long, with only spaces or
// tabs after it.
bool closes_fence(std::string_view line, Fence open) {
  auto fence = fence_of(line);
  if (fence.mark != open.mark || fence.length < open.length) return false;
  auto after = line.find_first_not_of(' ');
  return is_blank(line.substr(after + fence.length));
}

// The square and the sum, held below the overflow (any such figure is far over the limits).
std::uint64_t square(std::uint64_t n) { return n >= (std::uint64_t{1} << 32) ? std::numeric_limits<std::uint64_t>::max() : n * n; }
void add_to(std::uint64_t& total, std::uint64_t n) {
  total = n > std::numeric_limits<std::uint64_t>::max() - total ? std::numeric_limits<std::uint64_t>::max() : total + n;
}

// The lines of the text as the parser counts them: ended by LF, CR LF or CR.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}
  bool next(std::string_view& line) {
    if (at_ >= text_.size()) return false;
    auto end = text_.find_first_of("\r\n", at_);
    if (end == std::string_view::npos) end = text_.size();
    line = text_.substr(at_, end - at_);
    at_ = end;
    if (at_ < text_.size() && text_[at_] == '\r') ++at_;
    if (at_ < text_.size() && text_[at_] == '\n') ++at_;
    ++number_;
    return true;
  }
  [[nodiscard]] std::size_t number() const { return number_; }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t number_ = 0;
};

}  // namespace

Result<void> check_table_sizes(std::string_view source) {
  // An upper bound from the lines alone, cheaper than the parse it guards: a table opens at a
  // line that could be a delimiter row under a line that could be its header, and runs at most
  // to the next blank line; every line after it in that stretch is charged as a row of the
  // widest table opened there so far. Tables nested in quotes and lists, and text that only
  // looks like a table (an indented code block, say), count as if they were tables at the top:
  // the bound can refuse a little early. Fenced code at the top is no table and counts for
  // nothing; a fence the parser ends early (its list item ended) can hide a table from this
  // count, which the renderer's own limits then bound.
  std::uint64_t cells = 0, steps = 0;
  std::uint64_t widest = 0;     // columns of the widest table opened in this stretch
  std::size_t widest_line = 0;  // its header line, 1-based
  std::uint64_t previous_pipes = 0;
  bool previous_in_stretch = false;
  Fence open_fence;  // the fenced code block the line is in, if any
  Lines lines(source);
  for (std::string_view line; lines.next(line);) {
    if (open_fence.mark != 0) {
      if (closes_fence(line, open_fence)) open_fence = {};
      continue;
    }
    if (auto fence = fence_of(line); fence.mark != 0 && opens_fence(line, fence)) {
      // A fence ends a table as it starts its block; the line after it is no delimiter row.
      open_fence = fence;
      widest = 0;
      previous_in_stretch = false;
      continue;
    }
    if (is_blank(line)) {
      widest = 0;
      previous_in_stretch = false;
      continue;
    }
    auto line_pipes = pipes(line);
    if (widest > 0) {
      add_to(cells, widest);
      add_to(steps, square(widest));
      add_to(steps, square(line_pipes));
    }
    if (previous_in_stretch) {
      if (auto columns = delimiter_columns(line); columns > 0) {
        add_to(cells, columns);  // its header row
        add_to(steps, square(columns));
        add_to(steps, square(previous_pipes));
        if (columns >= widest) {
          widest = columns;
          widest_line = lines.number() - 1;
        }
      }
    }
    if (cells > kMaxTableCells || steps > kMaxTableSteps)
      return std::unexpected("the table at line " + std::to_string(widest_line) + " is too large to export");
    previous_pipes = line_pipes;
    previous_in_stretch = true;
  }
  return {};
}

}  // namespace quorlix::exporting
