"""Editing a Markdown document from the keyboard and the toolbar in the real program: Bold and
Italic over selections that meet existing emphasis, the four inline buttons and Code over lines on
a README of every kind of markup, and Up and Down beside a drawn table, at a wide and a narrow
window."""
import json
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


# The page's own test README: headings of both forms, lists, a quote, a table, links, code, escapes.
FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "web", "src", "testing", "readme.md")

# The text of a drawn line as the user reads it: the dimmed markup of the construct the selection
# touches left out, as it is hidden once the selection moves on.
VISIBLE = """const visible = (l) => { const c = l.cloneNode(true);
    c.querySelectorAll('.cm-md-mark-active').forEach((e) => e.remove()); return c.textContent; };"""


def compact(value):
    """`value` as JSON.stringify writes it."""
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


class InlineButtonsOnAReadme(MarkdownFile):
    """Strikethrough, Code, Bold and Italic from the toolbar and the keys over selections that meet
    the README's markup: the markers pair (drawn as formatting, never as text), nothing else on the
    line changes, and a second press on the selection the first left gives the line back."""

    def setUp(self):
        with open(FIXTURE) as f:
            self.text = f.read()
        self.open_markdown("README.md", self.text, ".cm-md-h3")
        self.s._request("POST", "/window/rect", {"width": 1400, "height": 1000}, session=True)

    def select(self, line, column, length):
        """`length` characters from `column` of line `line`: Ctrl+Home, Down to the line (a long
        line wraps, so Down is pressed until the cursor is there), Home, arrows and Shift+Right."""
        s = self.s
        s.type(".cm-content", CTRL + HOME + CTRL + DOWN * (line - 1))
        for _ in range(10):
            at = s.execute(CURSOR_LINE)
            if at == line:
                break
            s.type(".cm-content", UP if at > line else DOWN)
        s.type(".cm-content", HOME + RIGHT * column + SHIFT + RIGHT * length + SHIFT)

    def press(self, how):
        if how.startswith("Ctrl+"):
            self.s.type(".cm-content", CTRL + how[-1].lower() + CTRL)
        else:
            self.s.click(f".quorlix-toolbar button[aria-label='{how}']")

    def test_markers_pair_and_a_second_press_gives_the_text_back(self):
        s = self.s
        lines = self.text.split("\n")
        cases = [
            # line, the selection in its text, how, the lines from there after, a drawn line with
            # its formatted texts (class and texts)
            (26, "negative« n»umber", "Strikethrough", ["2. A negative ~~n~~umber like -3 is kept as it is."],
             "2. A negative number like -3 is kept as it is.", "cm-md-strike", ["n"]),
            (8, "«### Fish shel»l", "Code", ["### `Fish shel`l"], "Fish shell", "cm-md-inline-code", ["Fish shel"]),
            (4, "[Licen«ce](LIC»ENCE.md)", "Strikethrough",
             ["A small editor for *plain text*, **Markdown** and `source code`. Read <https://example.org/quorlix> "
              "and the ~~[Licence](LICENCE.md)~~."],
             "A small editor for plain text, Markdown and source code. Read <https://example.org/quorlix> and the Licence.",
             "cm-md-strike", ["Licence"]),
            (38, "comple«t»ion", "Ctrl+B",
             ["Run `execute-silent` (`quorlix --man` or `man quorlix`) for the details, "
              "_**(Custom** completion **API for bash)**_."],
             "Run execute-silent (quorlix --man or man quorlix) for the details, (Custom completion API for bash).",
             "cm-md-strong", ["(Custom", "API for bash)"]),
            (16, "«Vim plugin\n---------»-", "Ctrl+I", ["_Vim plugin_", "----------"], "Vim plugin", "cm-md-em", ["Vim plugin"]),
        ]
        for line, marked, how, after, drawn, cls, formatted in cases:
            text = "\n".join(lines[line - 1:line + 1])
            part = marked[marked.index("«") + 1:marked.index("»")]
            self.select(line, text.index(marked.replace("«", "").replace("»", "")) + marked.index("«"), len(part))
            self.assertEqual(s.execute(SELECTED), part, f"the keys selected {part!r}")
            self.press(how)
            want = "\n".join(lines[:line - 1] + after + lines[line - 1 + len(after):])
            s.wait_for(STATE + f"return state.doc.toString() === {want!r}", timeout=30)
            # Drawn: the markers pair, so the words show formatted and the markers are not text.
            s.wait_for(VISIBLE + f"""const line = [...document.querySelectorAll('.cm-line')].find((l) => visible(l) === {drawn!r});
                const shown = [...line.querySelectorAll('.{cls}')].filter((e) => !e.closest('.cm-md-mark-active'));
                return !!line && JSON.stringify(shown.map((e) => visible(e))) === {compact(formatted)!r};""", timeout=30)
            if line == 26:
                os.makedirs(SHOTS, exist_ok=True)
                s.screenshot(os.path.join(SHOTS, "markdown-strikethrough-hugs-the-word.png"))
            self.press(how)
            s.wait_for(STATE + f"return state.doc.toString() === {self.text!r}", timeout=30)
        # In the fenced block no button writes a marker nor takes the fences away: the press on
        # the heading after them is the only change.
        self.select(13, len("quorlix --"), len("install"))
        self.assertEqual(s.execute(SELECTED), "install")
        for how in ["Bold", "Italic", "Strikethrough", "Code", "Ctrl+B"]:
            self.press(how)
        self.select(8, 0, len("### Fish shel"))
        self.press("Code")
        want = self.text.replace("### Fish shell", "### `Fish shel`l", 1)
        s.wait_for(STATE + f"return state.doc.toString() === {want!r}", timeout=30)

    def test_code_over_two_lines_of_a_quote_makes_a_block_in_it(self):
        s = self.s
        # From "A quoted" to "and a": the quote's two lines, the second in part.
        self.select(28, 2, len("A quoted line with **bold text** in it\n> and a"))
        self.press("Code")
        block = ["> ```", "> A quoted line with **bold text** in it", "> and a second line of it.", "> ```"]
        lines = self.text.split("\n")
        want = "\n".join(lines[:27] + block + lines[29:])
        s.wait_for(STATE + f"return state.doc.toString() === {want!r}", timeout=30)
        # The block stays in the quote, and what follows is drawn as before: the table, the bold.
        s.wait_for("""const quoted = [...document.querySelectorAll('.cm-line.cm-md-blockquote-line')].map((l) => l.textContent);
            return JSON.stringify(quoted) === """ + repr(compact(block)) + """ &&
                !!document.querySelector('table.cm-md-table');""", timeout=30)
        os.makedirs(SHOTS, exist_ok=True)
        s.screenshot(os.path.join(SHOTS, "markdown-code-block-in-a-quote.png"))
        self.press("Code")
        s.wait_for(STATE + f"return state.doc.toString() === {self.text!r}", timeout=30)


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
