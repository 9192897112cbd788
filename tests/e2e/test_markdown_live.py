"""A Markdown document in the real program: rendered in place, formatted from the toolbar and
the keyboard, a task ticked, saved, and photographed in both themes."""
import os
import shutil
import tempfile
import time
import unittest

from test_page import CTRL, ELEMENT, SHOTS, Page

ALT = "\ue00a"
SHIFT = "\ue008"
HOME = "\ue011"
END = "\ue010"
UP = "\ue013"
DOWN = "\ue015"

DOCUMENT = """# Quorlix notes

Some **bold** text, _emphasis_, ~~struck~~, `code` and a [link](https://example.com).

> A quoted line
> and its second line

- [ ] open task
- [x] done task

***

"""

LINES = "return [...document.querySelectorAll('.cm-line')].map(l => l.textContent)"


class MarkdownFile(unittest.TestCase):
    """A Markdown file of its own in a fresh home, opened in the real program with live rendering."""

    def open_markdown(self, name, text, shown):
        """Writes `text` to `name`, opens it, and waits until the element `shown` is drawn."""
        self.home = tempfile.mkdtemp(prefix="quorlix-e2e-md-")
        self.path = os.path.join(self.home, name)
        with open(self.path, "w") as f:
            f.write(text)
        self.s = Page(args=[self.path], home=self.home)
        self.s.wait_for("return !!document.querySelector('.quorlix-toolbar') && !document.querySelector('.quorlix-doc-status') && "
                        f"!!document.querySelector('{shown}')", timeout=60)
        return self.s

    def tearDown(self):
        self.s.close()
        shutil.rmtree(self.home, ignore_errors=True)


class MarkdownLive(MarkdownFile):
    def setUp(self):
        self.open_markdown("notes.md", DOCUMENT, ".cm-md-h1")

    def lines(self):
        return self.s.execute(LINES)

    def test_renders_formats_ticks_saves_and_shows_both_themes(self):
        s = self.s
        # The cursor starts in the heading, so its mark shows dimmed; away from it, it is hidden.
        self.assertEqual(s.execute("return document.querySelector('.cm-md-mark-active').textContent"), "# ")
        s.type(".cm-content", CTRL + END)
        s.wait_for("return !document.querySelector('.cm-md-mark-active')")
        # On a busy machine the lines can be drawn before the parse reaches them: their inline marks
        # still show and the rule and the boxes are not drawn yet. Wait for that.
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and "**" in self.lines()[2]:
            time.sleep(0.1)
        try:
            s.wait_for("return document.querySelectorAll('hr.cm-md-hr').length > 0 && "
                       "document.querySelectorAll('input.cm-md-task-checkbox').length > 1", timeout=30)
        except AssertionError:
            pass  # the assertions below say what is missing
        lines = self.lines()
        self.assertEqual(lines[0], "Quorlix notes")
        self.assertEqual(lines[2], "Some bold text, emphasis, struck, code and a link.")
        self.assertEqual(s.execute("return document.querySelector('.cm-md-h1').textContent"), "Quorlix notes")
        self.assertEqual(s.execute("return document.querySelector('.cm-md-strong').textContent"), "bold")
        self.assertEqual(s.execute("return document.querySelector('.cm-md-link-text').textContent"), "link")
        self.assertEqual(s.execute("return getComputedStyle(document.querySelector('.cm-md-strong')).fontWeight"), "800")
        self.assertEqual(s.execute("return document.querySelectorAll('.cm-md-blockquote-line').length"), 2)
        self.assertEqual(s.execute("return document.querySelectorAll('hr.cm-md-hr').length"), 1)
        self.assertEqual(s.execute("return [...document.querySelectorAll('input.cm-md-task-checkbox')].map(b => b.checked)"),
                         [False, True])

        # A toolbar button: the typed word, selected, becomes bold, its markers dimmed around it.
        s.type(".cm-content", "word" + SHIFT + HOME + SHIFT)
        s.click(".quorlix-toolbar button[aria-label='Bold']")
        s.wait_for("return document.querySelector('.cm-activeLine') && document.querySelector('.cm-activeLine').textContent === '**word**'")
        # The markers are styled from the parse, which on a busy machine can reach the edit after
        # its text is drawn: wait for it as a person would see it, then say what is shown.
        marks = "[...document.querySelectorAll('.cm-activeLine .cm-md-mark-active')].map(e => e.textContent)"
        try:
            s.wait_for(f"return {marks}.join(' ') === '** **'", timeout=30)
        except AssertionError:
            pass  # the assertion below says what is missing
        self.assertEqual(s.execute(f"return {marks}"), ["**", "**"])
        # Formatting keys (Ctrl on this system): bold off again, then italic on the same selection.
        s.type(".cm-content", CTRL + "b" + CTRL)
        s.wait_for("return document.querySelector('.cm-activeLine').textContent === 'word'")
        s.type(".cm-content", CTRL + "i" + CTRL)
        s.wait_for("return document.querySelector('.cm-activeLine').textContent === '_word_'")
        try:
            s.wait_for("return !!document.querySelector('.cm-activeLine .cm-md-em')", timeout=30)
        except AssertionError:
            pass  # the assertion below says what is missing
        self.assertEqual(s.execute("return document.querySelector('.cm-activeLine .cm-md-em')?.textContent"), "word")
        s.type(".cm-content", CTRL + ALT + "1" + ALT + CTRL)
        s.wait_for("return document.querySelector('.cm-activeLine').textContent === '# _word_'")

        # The open task's box ticks it.
        s.click("input.cm-md-task-checkbox")
        s.wait_for("return document.querySelector('input.cm-md-task-checkbox').checked")

        s.type(".cm-content", CTRL + "s" + CTRL)
        s.wait_for("return document.querySelectorAll('.quorlix-tab-dirty').length === 0", timeout=30)
        with open(self.path) as f:
            saved = f.read()
        self.assertIn("- [x] open task\n", saved)
        self.assertTrue(saved.endswith("***\n\n# _word_"), saved[-30:])

        # Rendered with the cursor away from the markup, in both themes.
        s.type(".cm-content", CTRL + HOME + CTRL + "\ue015")  # to the blank line under the heading
        s.wait_for("return !document.querySelector('.cm-md-mark-active')")
        os.makedirs(SHOTS, exist_ok=True)
        for theme, background in (("light", "rgb(248, 250, 252)"), ("dark", "rgb(15, 23, 42)")):
            s.execute(f"document.documentElement.setAttribute('data-theme', '{theme}')")
            self.assertEqual(s.execute("return getComputedStyle(document.body).backgroundColor"), background)
            time.sleep(0.3)
            s.screenshot(os.path.join(SHOTS, f"markdown-live-{theme}.png"))

    def test_preview_renders_everything_and_disables_the_task_box(self):
        s = self.s
        s.click(".quorlix-toolbar button[aria-label='Preview (read-only, fully rendered)']")
        s.wait_for("return !!document.querySelector(\".quorlix-toolbar button[aria-label='Exit Preview, back to editing']\")")
        self.assertIsNone(s.execute("return document.querySelector(\".quorlix-toolbar button[aria-label='Bold']\")"))
        # No node is active in preview: the heading's mark stays hidden although the cursor is there.
        self.assertIsNone(s.execute("return document.querySelector('.cm-md-mark-active')"))
        self.assertEqual(self.lines()[0], "Quorlix notes")
        self.assertEqual(s.execute("return [...document.querySelectorAll('input.cm-md-task-checkbox')].map(b => b.disabled)"),
                         [True, True])
        s.execute("document.querySelector('input.cm-md-task-checkbox').click()")
        time.sleep(0.3)
        self.assertEqual(len(s.texts(".quorlix-tab-dirty")), 0)
        self.assertFalse(s.execute("return document.querySelector('input.cm-md-task-checkbox').checked"))


class MarkdownLayout(MarkdownFile):
    """A rule and a table beside ordinary lines: where they stand and how tall they are."""

    def setUp(self):
        self.open_markdown("layout.md", "# Layout\n\nabove\n\n***\n\n| a | **b** |\n|---|---|\n| 1 | `c` |\n\nend", ".cm-md-h1")

    def test_rule_and_table_sit_in_the_text_column(self):
        s = self.s
        s.type(".cm-content", CTRL + END + CTRL)
        s.wait_for("return !!document.querySelector('table.cm-md-table') && !!document.querySelector('hr.cm-md-hr')")
        geometry = s.execute("""
            const rect = (e) => e.getBoundingClientRect();
            const lines = [...document.querySelectorAll('.cm-line')];
            const rule = document.querySelector('hr.cm-md-hr').closest('.cm-line');
            const text = lines.find((l) => l.textContent === 'end');
            const range = document.createRange();
            range.selectNodeContents(text);
            const gutter = [...document.querySelectorAll('.cm-lineNumbers .cm-gutterElement')]
              .find((g) => Math.abs(rect(g).top - rect(rule).top) < 1);
            const numberOf = (line) => [...document.querySelectorAll('.cm-lineNumbers .cm-gutterElement')]
              .find((g) => g.textContent === line);
            return {rule: rect(rule).height, line: rect(text).height, ruleTop: rect(rule).top,
                    number: gutter ? rect(gutter).height : null,
                    endTop: rect(text).top, endNumberTop: rect(numberOf('11')).top,
                    table: rect(document.querySelector('table.cm-md-table')).left, text: range.getBoundingClientRect().left};
        """)
        self.assertAlmostEqual(geometry["rule"], geometry["line"], delta=1, msg=geometry)
        self.assertAlmostEqual(geometry["number"], geometry["line"], delta=1, msg=geometry)
        self.assertAlmostEqual(geometry["table"], geometry["text"], delta=1, msg=geometry)
        # Below the table the line numbers still stand beside their lines.
        self.assertAlmostEqual(geometry["endNumberTop"], geometry["endTop"], delta=1, msg=geometry)
        os.makedirs(SHOTS, exist_ok=True)
        s.screenshot(os.path.join(SHOTS, "markdown-live-rule-table.png"))
        # The cursor in the table: its source, dimmed, with the cells' markup styled.
        s.click("table.cm-md-table td")
        s.wait_for("return !document.querySelector('table.cm-md-table')")
        self.assertEqual(s.execute("return [...document.querySelectorAll('.cm-md-mark-active .cm-md-strong, .cm-md-strong')].map(e => e.textContent)"),
                         ["b"])
        self.assertEqual(s.execute("return document.querySelector('.cm-md-inline-code').textContent"), "c")
        s.screenshot(os.path.join(SHOTS, "markdown-live-table-source.png"))


def release(n):
    return f"https://downloads.example.com/quorlix/releases/v1.{n}.0/quorlix-1.{n}.0-linux-x86_64.tar.gz"


# Per column of the first table: the header cell's width, its text's width and lines, and the
# table's right edge against the editor's.
COLUMNS = """
    const table = document.querySelector('table.cm-md-table');
    const lines = (el) => { const r = document.createRange(); r.selectNodeContents(el.firstChild);
                            return [r.getBoundingClientRect().width, r.getClientRects().length]; };
    return {cells: [...table.querySelectorAll('th')].map((th) => [th.getBoundingClientRect().width, ...lines(th)]),
            urlLines: lines(table.querySelector('td'))[1],
            tableRight: table.getBoundingClientRect().right,
            contentRight: document.querySelector('.cm-content').getBoundingClientRect().right};
"""


class TableWidths(MarkdownFile):
    """Long unbroken addresses beside a short column: automatic widths wrap the addresses, never the short words."""

    def setUp(self):
        rows = "".join(f"| {release(n)} | {release(n + 1)} | {release(n + 2)} | {note} |\n"
                       for n, note in ((1, "ok"), (4, "signed again"), (7, "superseded")))
        self.open_markdown("releases.md", "# Releases\n\n| Package | Mirror | Signature | Notes |\n|---|---|---|---|\n" + rows + "\nend\n", "table.cm-md-table")

    def test_short_words_stay_whole_and_a_drag_still_goes_down_to_32px(self):
        s = self.s
        s.execute("document.querySelector('.cm-content').focus()")
        geometry = s.execute(COLUMNS)
        os.makedirs(SHOTS, exist_ok=True)
        s.screenshot(os.path.join(SHOTS, "markdown-table-long-urls.png"))
        for name, (cell, text, count) in zip(("Package", "Mirror", "Signature", "Notes"), geometry["cells"]):
            self.assertEqual(count, 1, f"{name} on one line: {geometry}")
            self.assertGreater(cell, text, f"{name} fits its cell: {geometry}")
        self.assertGreater(geometry["urlLines"], 1, f"the addresses wrap: {geometry}")
        self.assertLessEqual(geometry["tableRight"], geometry["contentRight"] + 1, f"the table fits the editor: {geometry}")

        # A drag far to the left stops at 32 px, narrower than the word: the user's width holds.
        handle = s._request("POST", "/element", {"using": "css selector", "value": "th:nth-child(4) .cm-md-col-resize"}, session=True)[ELEMENT]
        s._request("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
            {"type": "pointerMove", "origin": {ELEMENT: handle}, "x": 0, "y": 0},
            {"type": "pointerDown", "button": 0},
            {"type": "pointerMove", "origin": "pointer", "x": -300, "y": 0, "duration": 100},
            {"type": "pointerUp", "button": 0}]}]}, session=True)
        s.wait_for("return !!document.querySelector('table.cm-md-table-sized')")
        widths = s.execute("return [...document.querySelectorAll('table.cm-md-table col')].map((c) => c.style.width)")
        self.assertEqual(widths[3], "32px", widths)
        self.assertAlmostEqual(s.execute("return document.querySelector('table.cm-md-table th:nth-child(4)').getBoundingClientRect().width"),
                               32, delta=1)
        s.screenshot(os.path.join(SHOTS, "markdown-table-long-urls-dragged.png"))


WORDS = ["accountabilitys", "bibliographical", "crystallography", "disestablishing", "electromagnetic",
         "fingerprintings", "groundbreakings", "hypersensitives"]
PARAGRAPH = " ".join(["Every line of this paragraph wraps at the window's edge, whatever the width of the table below it."] * 4)

# The paragraph's right edge, the editor's sideways scroll, and the table's box.
WIDE = """
    const para = [...document.querySelectorAll('.cm-line')].find((l) => l.textContent.startsWith('Every line'));
    const range = document.createRange();
    range.selectNodeContents(para);
    const scroller = document.querySelector('.cm-scroller');
    const table = document.querySelector('table.cm-md-table');
    const box = table.parentElement;
    return {window: window.innerWidth, paraRight: range.getBoundingClientRect().right, paraLines: range.getClientRects().length,
            scrollerWide: scroller.scrollWidth, scrollerShown: scroller.clientWidth, scrollerRight: scroller.getBoundingClientRect().right,
            boxRight: box.getBoundingClientRect().right, boxWide: box.scrollWidth, boxShown: box.clientWidth,
            boxClass: box.className, table: table.getBoundingClientRect().width};
"""


class WideTable(MarkdownFile):
    """A 560 px window with word wrap on: a paragraph, then a table of 8 columns of 15-letter words."""

    def setUp(self):
        header = "| " + " | ".join(f"Column {n}" for n in range(1, 9)) + " |\n|" + "---|" * 8 + "\n"
        rows = "".join("| " + " | ".join(WORDS[(i + r) % 8] for i in range(8)) + " |\n" for r in range(3))
        notes = "| see supercalifragilistic | " + " | ".join(WORDS[1:]) + " |\n"
        self.open_markdown("wide.md", f"# Wide\n\n{PARAGRAPH}\n\n{header}{rows}{notes}\nend\n", "table.cm-md-table")
        self.s._request("POST", "/window/rect", {"width": 560, "height": 700}, session=True)
        self.s.wait_for("return window.innerWidth <= 560")

    def test_text_wraps_at_the_window_and_the_table_scrolls_in_its_box(self):
        s = self.s
        s.execute("document.querySelector('.cm-content').focus()")
        g = s.wait_for(f"const g = (() => {{{WIDE}}})(); return g.scrollerShown > 0 && g.boxShown > 0 && g;")
        os.makedirs(SHOTS, exist_ok=True)
        s.screenshot(os.path.join(SHOTS, "markdown-wide-table-560.png"))
        self.assertGreater(g["table"], g["window"], f"the table is wider than the window: {g}")
        self.assertGreater(g["paraLines"], 3, f"the paragraph wraps: {g}")
        self.assertLessEqual(g["paraRight"], g["scrollerRight"], f"the paragraph ends inside the window: {g}")
        self.assertLessEqual(g["scrollerWide"], g["scrollerShown"], f"the editor itself has nothing to scroll sideways: {g}")
        self.assertEqual(g["boxClass"], "cm-md-table-box", g)
        self.assertLessEqual(g["boxRight"], g["scrollerRight"], f"the table's box fits the window: {g}")
        self.assertGreater(g["boxWide"], g["boxShown"], f"the table's box has the rest to scroll: {g}")
        # The box scrolls, and the widget stays drawn: a wheel or the scroll bar never puts the cursor in it.
        s.execute("document.querySelector('.cm-md-table-box').scrollLeft = 300")
        self.assertEqual(s.execute("return document.querySelector('.cm-md-table-box').scrollLeft"), 300)
        self.assertEqual(s.execute("return document.querySelector('.cm-scroller').scrollLeft"), 0)
        s.screenshot(os.path.join(SHOTS, "markdown-wide-table-560-scrolled.png"))
        s.execute("document.querySelector('.cm-md-table-box').scrollLeft = 0")

        # The cursor in the table shows its source, which wraps at the window too.
        s.click("table.cm-md-table td")
        s.wait_for("return !document.querySelector('table.cm-md-table')")
        g = s.execute("const scroller = document.querySelector('.cm-scroller'); return [scroller.scrollWidth, scroller.clientWidth];")
        self.assertLessEqual(g[0], g[1], g)

    def test_a_dragged_column_breaks_a_word_only_where_it_does_not_fit(self):
        s = self.s
        # The first column dragged to a little more than its long word: the word keeps one line,
        # the short word before it goes to a line of its own.
        widths = s.execute("""
            const td = [...document.querySelectorAll('table.cm-md-table td')].find((c) => c.textContent.startsWith('see '));
            const r = document.createRange(); r.setStart(td.firstChild, 4); r.setEnd(td.firstChild, td.textContent.length);
            const th = document.querySelector('table.cm-md-table th');
            const style = getComputedStyle(td);
            return [th.getBoundingClientRect().width, r.getBoundingClientRect().width,
                    parseFloat(style.paddingLeft) + parseFloat(style.paddingRight) + 2];
        """)
        target = widths[1] + widths[2] + 8
        handle = s._request("POST", "/element", {"using": "css selector", "value": "th:nth-child(1) .cm-md-col-resize"}, session=True)[ELEMENT]
        s._request("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
            {"type": "pointerMove", "origin": {ELEMENT: handle}, "x": 0, "y": 0},
            {"type": "pointerDown", "button": 0},
            {"type": "pointerMove", "origin": "pointer", "x": int(round(target - widths[0])), "y": 0, "duration": 100},
            {"type": "pointerUp", "button": 0}]}]}, session=True)
        s.wait_for("return !!document.querySelector('table.cm-md-table-sized')")
        cell = s.execute("""
            const td = [...document.querySelectorAll('table.cm-md-table td')].find((c) => c.textContent.startsWith('see '));
            const rects = (from, to) => { const r = document.createRange(); r.setStart(td.firstChild, from); r.setEnd(td.firstChild, to);
                                          return [...r.getClientRects()].filter((x) => x.width > 0).length; };
            return {word: rects(4, td.textContent.length), cell: rects(0, td.textContent.length),
                    width: document.querySelector('table.cm-md-table th').getBoundingClientRect().width};
        """)
        os.makedirs(SHOTS, exist_ok=True)
        s.screenshot(os.path.join(SHOTS, "markdown-wide-table-dragged.png"))
        self.assertAlmostEqual(cell["width"], target, delta=2, msg=cell)
        self.assertEqual(cell["word"], 1, f"the long word stays whole: {cell}")
        self.assertEqual(cell["cell"], 2, f"the line breaks at the space: {cell}")


class MarkdownTableEdits(MarkdownFile):
    """A table whose lines are cut, the cut undone and redone elsewhere; text typed right under a table."""

    def open(self, text):
        return self.open_markdown("tables.md", text, "table.cm-md-table")

    def test_a_table_cut_and_the_cut_redone_elsewhere_leaves_nothing_drawn(self):
        s = self.open("para\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nend\n")
        # A click on the table shows its source; its three lines selected from the keyboard, cut,
        # and the cut undone, which selects them again.
        s.click("table.cm-md-table td")
        s.wait_for("return !!document.querySelector('.cm-md-mark-active')")
        s.type(".cm-content", HOME + UP + UP + SHIFT + DOWN + DOWN + DOWN + SHIFT)
        s.type(".cm-content", CTRL + "x" + CTRL)
        s.wait_for(f"{LINES}.join('|') === 'para|||end|'")
        s.type(".cm-content", CTRL + "z" + CTRL)
        s.wait_for("return !!document.querySelector('.cm-md-mark-active')")
        # A click on "end" shows the widget again; the redo takes the table's text away.
        s.click(".cm-content > .cm-line:nth-last-child(2)")
        s.wait_for("return !!document.querySelector('table.cm-md-table')")
        s.type(".cm-content", CTRL + "y" + CTRL)
        s.wait_for(f"{LINES}.join('|') === 'para|||end|'")
        self.assertIsNone(s.execute("return document.querySelector('table.cm-md-table')"))
        # The cursor's line, where the table was, is drawn.
        active = s.execute("const l = document.querySelector('.cm-activeLine'); "
                           "return l && {text: l.textContent, height: l.getBoundingClientRect().height}")
        self.assertIsNotNone(active)
        self.assertEqual(active["text"], "")
        self.assertGreater(active["height"], 0)
        os.makedirs(SHOTS, exist_ok=True)
        s.screenshot(os.path.join(SHOTS, "markdown-live-table-cut-redone.png"))

    def test_a_list_typed_right_under_a_table_keeps_the_widget(self):
        s = self.open("intro\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nend\n")
        s.click(".cm-content > .cm-line:nth-last-child(2)")
        s.type(".cm-content", UP)
        # Key by key: the line typed is a list item from its first key on, never part of the
        # table, so the widget that the same update draws stays.
        typed = ""
        for key in "- item":
            typed += key
            s.type(".cm-content", key)
            s.wait_for(f"{LINES}.includes({typed!r})")
            self.assertEqual(s.texts("table.cm-md-table td"), ["1", "2"], f"after {typed!r}")
        s.type(".cm-content", CTRL + END + CTRL)
        s.wait_for("return !!document.querySelector('table.cm-md-table')")
        self.assertEqual(s.texts("table.cm-md-table td"), ["1", "2"])
        os.makedirs(SHOTS, exist_ok=True)
        s.screenshot(os.path.join(SHOTS, "markdown-live-table-list-under.png"))

if __name__ == "__main__":
    unittest.main()
