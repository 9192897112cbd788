"""Editing a Markdown document from the keyboard and the toolbar in the real program: Bold and
Italic over selections that meet existing emphasis, and Up and Down beside a drawn table, at a
wide and a narrow window."""
import os
import unittest

from test_markdown_live import DOWN, END, HOME, SHIFT, UP, MarkdownFile
from test_page import CTRL, SHOTS

RIGHT = "\ue014"
STATE = "const state = document.querySelector('.cm-content').cmTile.root.view.state;"
SELECTED = STATE + "return state.sliceDoc(state.selection.main.from, state.selection.main.to);"
CURSOR_LINE = STATE + "return state.doc.lineAt(state.selection.main.head).number;"

LINE = "Some text before **macOS Homebrew** users and _quick brown_ fox."
INSTALL = "Install it as a **macOS Homebrew** cask."
README = f"""# Quorlix

A desktop editor for *plain text*, Markdown and code.

{LINE}

## Install

{INSTALL}

| OS | How |
|---|---|
| macOS | **brew** |

- one _item_
- two
"""


def rendered_line(start):
    """The drawn text of the line that starts with `start`, as the user reads it."""
    return ("return [...document.querySelectorAll('.cm-line')].map(l => l.textContent)"
            f".find(t => t.startsWith({start!r})) ?? null")


class EmphasisOverMarkup(MarkdownFile):
    """The README's emphasised line, selections made with the keys, Bold and Italic from the toolbar and the keys."""

    def setUp(self):
        self.open_markdown("README.md", README, ".cm-md-h1")

    def doc_line(self, n):
        return self.s.execute(STATE + f"return state.doc.line({n}).text;")

    def select(self, line, column, length):
        """The selection of `length` characters from `column` of line `line`, made with Home, arrows and Shift+Right."""
        s = self.s
        s.type(".cm-content", CTRL + HOME + CTRL + DOWN * (line - 1) + HOME + RIGHT * column)
        s.type(".cm-content", SHIFT + RIGHT * length + SHIFT)

    def away(self):
        """The cursor to the end of the document, so every other line's markup is hidden."""
        self.s.type(".cm-content", CTRL + END + CTRL)

    def test_bold_and_italic_leave_no_marker_shown_and_one_undo_restores(self):
        s = self.s
        cases = [
            # line, selected text, how, the line after, as drawn, bold texts, italic texts
            (5, LINE, "macOS Homebr", "toolbar Bold", "Some text before macOS Homebr**ew** users and _quick brown_ fox.",
             "Some text before macOS Homebrew users and quick brown fox.", ["ew"], ["quick brown"]),
            (5, LINE, "brown_ fo", "Ctrl+I", "Some text before **macOS Homebrew** users and *quick brown fo*x.",
             "Some text before macOS Homebrew users and quick brown fox.", ["macOS Homebrew"], ["quick brown fo"]),
            (9, INSTALL, "a **macOS Ho", "Ctrl+B", "Install it as **a macOS Homebrew** cask.",
             "Install it as a macOS Homebrew cask.", ["a macOS Homebrew"], []),
            (5, LINE, "ebrew** us", "Ctrl+B", "Some text before **macOS Homebrew us**ers and _quick brown_ fox.",
             "Some text before macOS Homebrew users and quick brown fox.", ["macOS Homebrew us"], ["quick brown"]),
        ]
        for width in (1400, 560):
            s._request("POST", "/window/rect", {"width": width, "height": 800}, session=True)
            s.wait_for(f"return window.innerWidth <= {width}")
            for n, (line, text, part, how, after, drawn, bold, italic) in enumerate(cases):
                self.select(line, text.index(part), len(part))
                self.assertEqual(s.execute(SELECTED), part, f"{width} px: the keys selected {part!r}")
                if how == "toolbar Bold":
                    s.click(".quorlix-toolbar button[aria-label='Bold']")
                else:
                    s.type(".cm-content", CTRL + how[-1].lower() + CTRL)
                s.wait_for(STATE + f"return state.doc.line({line}).text === {after!r}", timeout=30)
                self.away()
                s.wait_for(f"const t = (() => {{ {rendered_line(drawn[:12])} }})(); return t === {drawn!r};", timeout=30)
                texts = s.execute(f"""
                    const line = [...document.querySelectorAll('.cm-line')].find(l => l.textContent === {drawn!r});
                    return [[...line.querySelectorAll('.cm-md-strong')].map(e => e.textContent),
                            [...line.querySelectorAll('.cm-md-em')].map(e => e.textContent)];""")
                self.assertEqual(texts, [bold, italic], f"{width} px, {how} on {part!r}")
                if n == 0:
                    os.makedirs(SHOTS, exist_ok=True)
                    s.screenshot(os.path.join(SHOTS, f"markdown-bold-inside-bold-{width}.png"))
                # One undo gives the line back as it was.
                s.type(".cm-content", CTRL + "z" + CTRL)
                s.wait_for(STATE + f"return state.doc.line({line}).text === {text!r}", timeout=30)
                self.assertEqual(s.execute(STATE + "return state.doc.toString();"), README)


TABLE = "# Notes\n\nintro line\n\n| a | b | c |\n|---|---|---|\n| 1 | 2 | 3 |\n| 4 | 5 | 6 |\n\nafter line\n"
ROWS = ["| a | b | c |", "|---|---|---|", "| 1 | 2 | 3 |", "| 4 | 5 | 6 |"]


class ArrowsBesideATable(MarkdownFile):
    """A drawn table between two blank lines: Up and Down go through its lines, with and without Shift."""

    def setUp(self):
        self.open_markdown("notes.md", TABLE, "table.cm-md-table")

    def line(self):
        return self.s.execute(CURSOR_LINE)

    def test_up_and_down_enter_the_table_line_by_line(self):
        s = self.s
        for width in (1400, 560):
            s._request("POST", "/window/rect", {"width": width, "height": 700}, session=True)
            s.wait_for(f"return window.innerWidth <= {width}")
            s.type(".cm-content", CTRL + HOME + CTRL + DOWN * 3)
            self.assertEqual(self.line(), 4)
            s.wait_for("return !!document.querySelector('table.cm-md-table')")
            # Down from the blank line above: the table's first line, its source shown.
            for expected in (5, 6, 7, 8, 9, 10):
                s.type(".cm-content", DOWN)
                self.assertEqual(self.line(), expected, f"{width} px: Down to line {expected}")
                if expected == 5:
                    s.wait_for("return !document.querySelector('table.cm-md-table')")
                    os.makedirs(SHOTS, exist_ok=True)
                    s.screenshot(os.path.join(SHOTS, f"markdown-table-down-into-{width}.png"))
            s.wait_for("return !!document.querySelector('table.cm-md-table')")
            for expected in (9, 8, 7, 6, 5, 4):
                s.type(".cm-content", UP)
                self.assertEqual(self.line(), expected, f"{width} px: Up to line {expected}")
            s.wait_for("return !!document.querySelector('table.cm-md-table')")

    def test_shift_down_selects_through_the_table_and_the_cut_takes_it(self):
        s = self.s
        # Down, Down, Home: the intro line; Shift+Down five times: the intro, the blank line and the table.
        s.type(".cm-content", CTRL + HOME + CTRL + DOWN + DOWN + HOME)
        self.assertEqual(self.line(), 3)
        s.type(".cm-content", SHIFT + DOWN * 5 + SHIFT)
        self.assertEqual(self.line(), 8)
        s.type(".cm-content", SHIFT + DOWN + SHIFT)
        self.assertEqual(s.execute(SELECTED), "intro line\n\n" + "\n".join(ROWS) + "\n")
        s.type(".cm-content", CTRL + "x" + CTRL)
        s.wait_for(STATE + "return state.doc.toString() === '# Notes\\n\\n\\nafter line\\n';", timeout=30)
        s.type(".cm-content", CTRL + "z" + CTRL)
        s.wait_for(STATE + f"return state.doc.toString() === {TABLE!r};", timeout=30)
        # Shift+Up from the line below the table selects back through it line by line.
        s.type(".cm-content", CTRL + END + CTRL + UP + HOME)
        self.assertEqual(self.line(), 10)
        s.type(".cm-content", SHIFT + UP * 2 + SHIFT)
        self.assertEqual(s.execute(SELECTED), ROWS[3] + "\n\n")


if __name__ == "__main__":
    unittest.main()
