// The bound on what Markdown tables may cost the renderer: real tables pass, tables that a few
// kilobytes blow up to millions of cells are refused by the line of their header, wherever they
// sit and however the lines end.
#include <gtest/gtest.h>

#include <string>

#include "export/export.h"

namespace quorlix::exporting {
namespace {

std::string repeat(std::string_view piece, int times) {
  std::string out;
  out.reserve(piece.size() * static_cast<std::size_t>(times));
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// A table of `columns` by `rows` with every cell written.
std::string full_table(int columns, int rows, std::string_view prefix = "") {
  std::string out =
      std::string(prefix) + "|" + repeat(" head |", columns) + "\n" + std::string(prefix) + "|" + repeat("---|", columns) + "\n";
  for (int r = 0; r < rows; ++r) out += std::string(prefix) + "|" + repeat(" cell |", columns) + "\n";
  return out;
}

// A few kilobytes that the parser fills to columns x rows: one-character rows under a wide header.
std::string filled_table(int columns, int rows, std::string_view prefix = "", std::string_view eol = "\n") {
  std::string out =
      std::string(prefix) + repeat("x|", columns) + std::string(eol) + std::string(prefix) + repeat("-|", columns) + std::string(eol);
  for (int r = 0; r < rows; ++r) out += std::string(prefix) + "x" + std::string(eol);
  return out;
}

std::string too_large(int line) { return "the table at line " + std::to_string(line) + " is too large to export"; }

TEST(TableSize, RealTablesPass) {
  const std::string accepted[] = {
      "",
      "# Title\n\nText with a | pipe.\n\n| a | b |\n|---|:-:|\n| 1 | 2 |\n",
      full_table(200, 10'000),
      full_table(1000, 200),
      filled_table(1000, 1000),
      // A wide header whose rows are cut off by a blank line: the rows are a paragraph.
      filled_table(2000, 0) + "\n" + repeat("x\n", 3000),
      // Many tables of a fair size.
      repeat(full_table(20, 200) + "\n", 100),
      // Hyphens and pipes that open no table: no line above, or plain prose.
      repeat("-|-|-|-|-|-|-|-|\n", 1) + repeat("x\n", 100'000),
      repeat("a sentence -- with dashes | and a pipe ---\n", 10'000),
  };
  for (const auto& source : accepted) EXPECT_TRUE(check_table_sizes(source)) << source.substr(0, 200);
}

// Fenced code is code, however much of it looks like a table: a pasted table of 4 million cells
// in a fence exports, in any document around it.
TEST(TableSize, FencedCodeIsNoTable) {
  const std::string huge = full_table(10, 400'000);
  const std::string accepted[] = {
      "```\n" + huge + "```\n",
      "# Data\n\nThe dump:\n\n```markdown\n" + huge + "```\n\nAfter it, a real table:\n\n" + full_table(3, 10),
      "~~~~\n" + huge + "~~~\n```\n" + huge + "~~~~\n",  // a shorter or other fence closes nothing
      "   ```\r\n" + filled_table(6000, 6000, "", "\r\n") + "   ```\r\n",
      "A paragraph\n```\n" + huge,  // a fence interrupts a paragraph; unclosed, it runs to the end
      "- item\n\n  ```\n" + huge + "  ```\n",
  };
  for (const auto& source : accepted) EXPECT_TRUE(check_table_sizes(source)) << source.substr(0, 60);
}

TEST(TableSize, BlownUpTablesAreRefusedByTheirHeaderLine) {
  struct Case {
    const char* what;
    std::string source;
    int line;
  };
  const Case cases[] = {
      {"2,000 columns in 14 KB", filled_table(2000, 3000), 1},
      {"6,000 columns in 42 KB", filled_table(6000, 6000), 1},
      {"after other text", "# Notes\n\nSome text.\n\n" + filled_table(2000, 3000), 5},
      {"under a paragraph", "A paragraph line\n" + filled_table(2000, 3000), 2},
      {"in a block quote", "> quoted\n>\n" + filled_table(2000, 3000, "> "), 3},
      {"in a list item", "- item\n\n" + filled_table(2000, 3000, "  "), 3},
      {"in an ordered list", "1. " + filled_table(2000, 3000, ""), 1},
      {"with CR LF breaks", "intro\r\n\r\n" + filled_table(2000, 3000, "", "\r\n"), 3},
      {"with CR breaks", "intro\r\r" + filled_table(2000, 3000, "", "\r"), 3},
      {"a real table past the limit", full_table(200, 13'000), 1},
      {"wide rows under a narrow header", "a|b\n-|-\n" + repeat(repeat("x|", 30'000) + "\n", 20), 1},
      {"the tables together", repeat(full_table(200, 5000) + "\n", 3), 2 * 5003 + 1},
      {"after a closed fence", "```\n| a |\n```\n" + filled_table(2000, 3000), 4},
      {"after a closed fence with spaces after it", "~~~ info\nx\n~~~~   \n" + filled_table(2000, 3000), 4},
      {"backticks after a backtick fence: no fence", "``` a`b\n" + filled_table(2000, 3000), 2},
      {"four spaces before it: no fence", "    ```\n\n" + filled_table(2000, 3000), 3},
      {"two backticks: no fence", "``\n\n" + filled_table(2000, 3000), 3},
  };
  for (const auto& c : cases) {
    auto checked = check_table_sizes(c.source);
    ASSERT_FALSE(checked) << c.what;
    EXPECT_EQ(checked.error(), too_large(c.line)) << c.what;
  }
}

}  // namespace
}  // namespace quorlix::exporting
