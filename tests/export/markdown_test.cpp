// The Markdown body: the extensions that are on and off, raw HTML as written, and the column
// groups of tables that the user resized in the editor.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "export/export.h"

namespace quorlix::exporting {
namespace {

// Returns one entry per "<table>" in document order, so the result compares directly with a case's
// expected groups. The entry is the text from just after the tag (7 bytes) through the closing
// "</colgroup>" (11 bytes) when a group follows. It is an empty string when no group follows, so a
// table without widths still takes its place in the list.
std::vector<std::string> column_groups(const std::string& html) {
  std::vector<std::string> out;
  // Searching again from one past the last match finds the next table, not the same one.
  for (std::size_t at = html.find("<table>"); at != std::string::npos; at = html.find("<table>", at + 1)) {
    auto next = html.substr(at + 7, 40);
    // The 40-byte peek is only a prefix test; the real end of the group is found separately below.
    if (!next.starts_with("<colgroup")) {
      out.emplace_back();
      continue;
    }
    auto end = html.find("</colgroup>", at);
    // With the tag at 0, the slice starts at 7 and is end + 11 - 7 bytes long, so it ends just
    // after "</colgroup>".
    out.push_back(html.substr(at + 7, end + 11 - (at + 7)));
  }
  return out;
}

// Builds the group text that a render is expected to produce. Each percent is spliced in exactly
// as written, for example {"25.00", "75.00"} gives two col elements of 25.00% and 75.00%.
std::string group(std::initializer_list<const char*> percents) {
  std::string s = R"(<colgroup class="quorlix-widths">)";
  for (const char* p : percents) s += std::string(R"(<col style="width: )") + p + R"(%">)";
  return s + "</colgroup>";
}

constexpr const char* kThreeColumns = "| a | b | c |\n|---|---|---|\n| 1 | 2 | 3 |\n\n";
constexpr const char* kTwoColumns = "| a | b |\n|---|---|\n| 1 | 2 |\n\n";

// Item i of the width list goes to table i, counted across the whole document, quotes and lists
// included. Widths are taken as proportions: 1, 1, 2 sum to four, giving 25.00, 25.00 and 50.00. A
// count that differs from the columns, a zero, a negative, NaN or infinity gives no group. A
// refused item still uses up its table's place, and items beyond the last table are ignored.
TEST(ColumnWidths, EachTableTakesItsOwnItem) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  using W = std::optional<std::vector<double>>;
  struct Case {
    const char* name;
    std::string source;
    TableWidths widths;
    std::vector<std::string> groups;
  };
  const std::string three = kThreeColumns, two = kTwoColumns;
  const Case cases[] = {
      {"sum of four", three, {W{{1, 1, 2}}}, {group({"25.00", "25.00", "50.00"})}},
      {"thirds", three, {W{{1, 1, 1}}}, {group({"33.33", "33.33", "33.33"})}},
      {"percentages as sent", two, {W{{12.5, 87.5}}}, {group({"12.50", "87.50"})}},
      {"too few widths", three, {W{{1, 1}}}, {""}},
      {"too many widths", two, {W{{1, 1, 1}}}, {""}},
      {"a zero", three, {W{{1, 0, 1}}}, {""}},
      {"a negative", three, {W{{1, -1, 1}}}, {""}},
      {"not finite", two, {W{{1, nan}}}, {""}},
      {"infinite", two, {W{{inf, 1}}}, {""}},
      {"empty list", three + two, {}, {"", ""}},
      {"null first, second taken", three + two, {std::nullopt, W{{1, 1}}}, {"", group({"50.00", "50.00"})}},
      {"a refused item is not shifted", two + two, {W{{1, 1, 1}}, W{{3, 1}}}, {"", group({"75.00", "25.00"})}},
      {"items beyond the tables", two, {W{{1, 3}}, W{{1, 1}}, std::nullopt}, {group({"25.00", "75.00"})}},
      {"quoted and listed tables count in order",
       "> | a | b |\n> |---|---|\n> | 1 | 2 |\n\n- item\n\n  | a | b |\n  |---|---|\n  | 1 | 2 |\n\n" + two,
       {W{{1, 1}}, W{{1, 3}}, W{{3, 1}}},
       {group({"50.00", "50.00"}), group({"25.00", "75.00"}), group({"75.00", "25.00"})}},
  };
  for (const auto& c : cases) {
    auto html = render_markdown(c.source, c.widths);
    EXPECT_EQ(column_groups(html), c.groups) << c.name << "\n" << html;
  }
}

// The expected text is the plain render with the group inserted after "<table>", so any other
// difference between the two renders fails.
TEST(ColumnWidths, TheGroupFollowsTheOpeningTagAndNothingElseChanges) {
  std::string source = std::string("Text\n\n") + kTwoColumns + "After.\n";
  auto plain = render_markdown(source, {});
  auto widened = render_markdown(source, {std::vector<double>{1, 3}});
  std::string expected = plain;
  expected.insert(expected.find("<table>") + 7, group({"25.00", "75.00"}));
  EXPECT_EQ(widened, expected);
  EXPECT_NE(widened.find("<table><colgroup class=\"quorlix-widths\">"), std::string::npos);
  EXPECT_NE(widened.find("</colgroup>\n<thead>"), std::string::npos);
}

// Raw HTML tables pass through untouched and are not counted. The first width item therefore
// reaches the Markdown table.
TEST(ColumnWidths, RawTableMarkupInTheDocumentIsNotMistakenForATable) {
  std::string source = std::string("<table><tr><td>raw</td></tr></table>\n\n") + kTwoColumns;
  auto html = render_markdown(source, {std::vector<double>{1, 1}});
  EXPECT_NE(html.find("<table><tr><td>raw</td></tr></table>\n"), std::string::npos) << html;
  EXPECT_NE(html.find("<table>" + group({"50.00", "50.00"}) + "\n<thead>"), std::string::npos) << html;
}

TEST(ColumnWidths, GroupText) {
  EXPECT_EQ(column_group(std::vector<double>{2, 1, 1}, 3), group({"50.00", "25.00", "25.00"}));
  EXPECT_EQ(column_group(std::vector<double>{1, 2}, 3), "");
  EXPECT_EQ(column_group(std::vector<double>{}, 0), "");
  EXPECT_EQ(column_group(std::vector<double>{1e-300, 1e-300}, 2), group({"50.00", "50.00"}));
}

// Strikethrough, task lists, footnotes and table alignment are on. Autolinks, smart punctuation,
// the tag filter, heading attributes and math are not, so that text passes through as written.
TEST(Markdown, ExtensionsOnAndOff) {
  struct Case {
    const char* source;
    const char* contains;
  };
  const Case cases[] = {
      {"~~gone~~\n", "<p><del>gone</del></p>"},
      {"- [ ] open\n- [x] done\n", "<li><input type=\"checkbox\" disabled=\"\" /> open</li>"},
      {"- [x] done\n", "<input type=\"checkbox\" checked=\"\" disabled=\"\" /> done"},
      {"a[^1]\n\n[^1]: note\n", "<sup class=\"footnote-ref\"><a href=\"#fn-1\""},
      {"| l | c | r |\n|:--|:-:|--:|\n| 1 | 2 | 3 |\n", "<td style=\"text-align: left\">1</td>"},
      {"| l | c | r |\n|:--|:-:|--:|\n| 1 | 2 | 3 |\n", "<th style=\"text-align: center\">c</th>"},
      // No autolinks, no smart punctuation, no tag filter.
      {"www.example.com and https://example.com\n", "<p>www.example.com and https://example.com</p>"},
      {"\"quotes\" -- dashes...\n", "<p>&quot;quotes&quot; -- dashes...</p>"},
      {"<script>alert(1)</script>\n", "<script>alert(1)</script>"},
      {"<textarea>x</textarea>\n", "<textarea>x</textarea>"},
      {"inline <b>bold</b> & <i>x</i>\n", "<p>inline <b>bold</b> &amp; <i>x</i></p>"},
      {"# Heading {#id}\n", "<h1>Heading {#id}</h1>"},
      {"$x^2$\n", "<p>$x^2$</p>"},
  };
  for (const auto& c : cases) {
    auto html = render_markdown(c.source, {});
    EXPECT_NE(html.find(c.contains), std::string::npos) << c.source << "\n" << html;
  }
}

}  // namespace
}  // namespace quorlix::exporting
