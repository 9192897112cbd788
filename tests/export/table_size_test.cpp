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
  };
  for (const auto& c : cases) {
    auto checked = check_table_sizes(c.source);
    ASSERT_FALSE(checked) << c.what;
    EXPECT_EQ(checked.error(), too_large(c.line)) << c.what;
  }
}

}  // namespace
}  // namespace quorlix::exporting
