"""A Markdown document in the real program: rendered in place, formatted from the toolbar and
the keyboard, a task ticked, saved, and photographed in both themes."""
import os
import shutil
import tempfile
import time
import unittest

from test_page import CTRL, SHOTS, Page

ALT = "\ue00a"
SHIFT = "\ue008"
HOME = "\ue011"
END = "\ue010"

DOCUMENT = """# Quorlix notes

Some **bold** text, _emphasis_, ~~struck~~, `code` and a [link](https://example.com).

> A quoted line
> and its second line

- [ ] open task
- [x] done task

***

"""

LINES = "return [...document.querySelectorAll('.cm-line')].map(l => l.textContent)"


class MarkdownLive(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="quorlix-e2e-md-")
        self.path = os.path.join(self.home, "notes.md")
        with open(self.path, "w") as f:
            f.write(DOCUMENT)
        self.s = Page(args=[self.path], home=self.home)
        self.s.wait_for("return !!document.querySelector('.quorlix-toolbar') && !document.querySelector('.quorlix-doc-status') && "
                        "!!document.querySelector('.cm-md-h1')", timeout=60)

    def tearDown(self):
        self.s.close()
        shutil.rmtree(self.home, ignore_errors=True)

    def lines(self):
        return self.s.execute(LINES)

    def test_renders_formats_ticks_saves_and_shows_both_themes(self):
        s = self.s
        # The cursor starts in the heading, so its mark shows dimmed; away from it, it is hidden.
        self.assertEqual(s.execute("return document.querySelector('.cm-md-mark-active').textContent"), "# ")
        s.type(".cm-content", CTRL + END)
        s.wait_for("return !document.querySelector('.cm-md-mark-active')")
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
        self.assertEqual(s.execute("return [...document.querySelectorAll('.cm-activeLine .cm-md-mark-active')].map(e => e.textContent)"),
                         ["**", "**"])
        # Formatting keys (Ctrl on this system): bold off again, then italic on the same selection.
        s.type(".cm-content", CTRL + "b" + CTRL)
        s.wait_for("return document.querySelector('.cm-activeLine').textContent === 'word'")
        s.type(".cm-content", CTRL + "i" + CTRL)
        s.wait_for("return document.querySelector('.cm-activeLine').textContent === '_word_'")
        self.assertEqual(s.execute("return document.querySelector('.cm-activeLine .cm-md-em').textContent"), "word")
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


if __name__ == "__main__":
    unittest.main()
