"""Exporting from the page of the real program under Xvfb: the export actions through the GTK
save dialog (answered with xdotool, as a person types a path), and export_document called
through the page's bridge while the editor window is open."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from test_page import Page
from webdriver import BUILD  # noqa: F401  (the build under test)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "blackbox"))
from export_files import (MARGIN_PT, StalledServer, colour_pixels, exact_height_page, first_word, pdf_pages, pdf_text,  # noqa: E402
                          png_rows, png_size, write_png)

CTRL, ALT = "\ue009", "\ue00a"
RELEASE = "\ue000"
# Bindings of our own for the three actions (they have none by default).
BINDINGS = {"export-pdf": ["Ctrl+Alt+KeyE"], "export-png": ["Ctrl+Alt+KeyI"], "export-html": ["Ctrl+Alt+KeyH"]}
KEYS = {"export-pdf": "e", "export-png": "i", "export-html": "h"}


class ExportFromThePage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="quorlix-e2e-export-")
        cls.docs = os.path.join(cls.root, "docs")
        cls.out = os.path.join(cls.root, "out folder")
        # A name that WebKit spells its own way in URLs ("^") and one that must be escaped.
        cls.tmp = os.path.join(cls.root, "tmp dir^x")
        for folder in (cls.docs, cls.out, cls.tmp):
            os.makedirs(folder)
        cls.notes = os.path.join(cls.docs, "notes.md")
        with open(cls.notes, "w") as f:
            f.write("# Notes\n\nFirst paragraph of the notes.\n\n| a | b |\n|---|---|\n| 1 | 2 |\n")
        # A note with a picture beside it, in a folder whose name has a space.
        pictures = os.path.join(cls.root, "my pictures")
        os.makedirs(os.path.join(pictures, "img"))
        write_png(os.path.join(pictures, "img", "red.png"), 120, 80, (255, 0, 0))
        cls.pictured = os.path.join(pictures, "pictured.md")
        with open(cls.pictured, "w") as f:
            f.write("# Pictured\n\n![red](img/red.png)\n")
        # A long note with one table far wider than the paper.
        cls.wide = os.path.join(cls.docs, "wide.md")
        heads = " | ".join(f"Quarterly_revenue_projection_heading_{i}" for i in range(8))
        with open(cls.wide, "w") as f:
            f.write("# Wide\n\n" + "".join(f"Before the table, paragraph B{i:03d}.\n\n" for i in range(40)) +
                    "| " + heads + " |\n|" + "---|" * 8 + "\n" +
                    "".join("| " + " | ".join(f"r{r}c{c}" for c in range(8)) + " |\n" for r in range(60)) + "\n" +
                    "".join(f"After the table, paragraph A{i:03d}.\n\n" for i in range(300)))
        cls.tall = os.path.join(cls.docs, "tall.md")
        with open(cls.tall, "w") as f:
            f.write(exact_height_page(20000))
        # No system country: the paper follows the page's language tag. Page loads keep their own
        # 20 s deadline: on two busy cores a plain page has taken over 10 s to load.
        home = os.path.join(cls.root, "home")
        os.makedirs(home)
        cls.s = Page(home=home, env={"TMPDIR": cls.tmp, "LC_ALL": None, "LC_PAPER": None, "LANG": None})
        s = cls.s
        s.wait_ready()
        s.execute(f"localStorage.setItem('quorlix-keybindings', {json.dumps(json.dumps(BINDINGS))})")
        s.reload()
        for path in (cls.notes, cls.tall, cls.pictured, cls.wide):
            s.type(".cm-content", CTRL + ALT + "o" + RELEASE)
            s.wait_for("return document.activeElement && document.activeElement.classList.contains('quorlix-openpath-input')")
            s.type(".quorlix-openpath-input", path + "\ue007")
            name = os.path.basename(path)
            s.wait_for(f"return [...document.querySelectorAll('.quorlix-tab-title')].some(t => t.textContent === {name!r}) && "
                       "!document.querySelector('.quorlix-doc-status')", timeout=60)
        cls.display = dict(os.environ, DISPLAY=s.env["DISPLAY"])

    @classmethod
    def tearDownClass(cls):
        cls.s.__exit__(None, None, None)
        shutil.rmtree(cls.root, ignore_errors=True)

    # ---- gestures

    def activate(self, title):
        self.s.execute(f"[...document.querySelectorAll('.quorlix-tab')].find(t => t.textContent.includes({title!r})).click()")
        self.s.wait_for(f"return [...document.querySelectorAll('.quorlix-tab')].find(t => t.dataset.active === 'true')"
                        f".textContent.includes({title!r})")

    def toasts(self):
        return self.s.texts(".quorlix-toast-message")

    def run_action(self, action):
        self.s.type(".cm-content", CTRL + ALT + KEYS[action] + RELEASE)

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.display, capture_output=True, text=True, timeout=30, check=True).stdout

    def answer_dialog(self, path):
        """Types a path into the save dialog and accepts it; None cancels the dialog."""
        window = self.xdotool("search", "--sync", "--name", "^Save$").split()[0]
        if path is None:
            self.xdotool("windowfocus", "--sync", window, "key", "Escape")
        else:
            self.xdotool("windowfocus", "--sync", window, "key", "ctrl+a", "type", "--delay", "10", path)
            self.xdotool("key", "Return")
        # The dialog is gone before anything else happens.
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and subprocess.run(["xdotool", "search", "--name", "^Save$"], env=self.display,
                                                             capture_output=True).returncode == 0:
            time.sleep(0.1)

    def export_through_dialog(self, action, path):
        """The notifications the export showed (none for a cancelled dialog)."""
        self.s.execute("document.querySelectorAll('.quorlix-toast-close').forEach(b => b.click())")
        self.s.wait_for("return document.querySelectorAll('.quorlix-toast').length === 0")
        self.run_action(action)
        self.answer_dialog(path)
        if path is not None:
            self.s.wait_for("return document.querySelectorAll('.quorlix-toast-message').length > 0", timeout=60)
        return self.toasts()

    # ---- the tests

    def test_1_pdf_and_png_through_the_save_dialog(self):
        self.activate("notes.md")
        pdf = os.path.join(self.out, "notes.pdf")
        self.assertEqual(self.export_through_dialog("export-pdf", pdf), [f"Exported to {pdf}"])
        self.assertIn("First paragraph of the notes.", pdf_text(pdf))
        # WebKit's language tag is en-US here, and no system country is set: Letter.
        for width, height in pdf_pages(pdf):
            self.assertAlmostEqual(width, 612, delta=1)
            self.assertAlmostEqual(height, 792, delta=1)
        png = os.path.join(self.out, "notes.png")
        self.assertEqual(self.export_through_dialog("export-png", png), [f"Exported to {png}"])
        self.assertEqual(png_size(png), (1600, 1200))
        html = os.path.join(self.out, "notes.html")
        self.assertEqual(self.export_through_dialog("export-html", html), [f"Exported to {html}"])
        with open(html, encoding="utf-8") as f:
            page = f.read()
        self.assertIn("<title>notes.md</title>", page)
        self.assertIn('"JetBrains Mono"', page)  # the Markdown font stack of the settings
        self.assertEqual(os.listdir(self.tmp), [])

    def test_2_a_cancelled_dialog_says_nothing(self):
        self.activate("notes.md")
        self.assertEqual(self.export_through_dialog("export-png", None), [])
        time.sleep(1)
        self.assertEqual(self.toasts(), [])

    def test_3_a_refused_export_shows_the_native_text(self):
        self.activate("tall.md")
        png = os.path.join(self.out, "tall.png")
        self.assertEqual(self.export_through_dialog("export-png", png), [
            "Export failed: the document is too long for a single image (20000 px tall; the limit is 16384 px). "
            "Export it as PDF instead"])
        self.assertFalse(os.path.exists(png))
        self.assertEqual(os.listdir(self.tmp), [])

    def test_4_export_document_through_the_bridge(self):
        s = self.s

        def export(name, fmt, source, **extra):
            path = os.path.join(self.out, name)
            args = {"source": source, "title": name, "mode": "markdown", "format": fmt, "outPath": path, **extra}
            return path, s.invoke("export_document", args)

        for locale, size in (("en-US", (612, 792)), ("en-GB", (595.28, 841.89))):
            path, answer = export(f"bridge-{locale}.pdf", "pdf", "Margin\n\n" + "Text.\n\n" * 60, locale=locale)
            self.assertEqual(answer, ("ok", None))
            for width, height in pdf_pages(path):
                self.assertAlmostEqual(width, size[0], delta=1)
                self.assertAlmostEqual(height, size[1], delta=1)
            word, box = first_word(path)
            self.assertEqual(word, "Margin")
            self.assertAlmostEqual(box[0], MARGIN_PT, delta=1)
        path, answer = export("bridge-long.png", "png", exact_height_page(8192))
        self.assertEqual(answer, ("ok", None))
        self.assertEqual(png_size(path), (1600, 16384))
        path, answer = export("bridge-over.png", "png", exact_height_page(16385))
        self.assertEqual(answer[0], "err")
        self.assertIn("(16385 px tall; the limit is 16384 px)", answer[1])
        self.assertFalse(os.path.exists(path))
        # A script of the document runs nowhere: the text is the document's.
        path, answer = export("script.pdf", "pdf", "ORIGINAL\n\n<script>document.body.innerHTML = 'REPLACED'</script>\n")
        self.assertEqual(answer, ("ok", None))
        self.assertIn("ORIGINAL", pdf_text(path))
        self.assertNotIn("REPLACED", pdf_text(path))
        # Three at once, while the editor window stays as it was: one of them waits for an image
        # that never comes and prints it as missing after 20 s; the other two are not held up by it.
        server = StalledServer()
        try:
            started = time.monotonic()
            answers = s.execute_async(
                "const done = arguments[arguments.length - 1]; const calls = [...arguments].slice(0, -1);"
                "const call = (args) => window.__QUORLIX_INTERNALS__.invoke('export_document', args)"
                "  .then(v => ['ok', v, performance.now()], e => ['err', String(e), performance.now()]);"
                "const start = performance.now();"
                "Promise.all(calls.map(call)).then(all => done(all.map(([k, v, t]) => [k, v, t - start])));",
                {"source": f"![never](http://127.0.0.1:{server.port}/x.png)\n", "title": "stalled", "mode": "markdown",
                 "format": "pdf", "outPath": os.path.join(self.out, "stalled.pdf")},
                {"source": "# One\n", "title": "one", "mode": "markdown", "format": "pdf", "outPath": os.path.join(self.out, "one.pdf")},
                {"source": "# Two\n", "title": "two", "mode": "markdown", "format": "png", "outPath": os.path.join(self.out, "two.png")})
            elapsed = time.monotonic() - started
        finally:
            server.close()
        self.assertEqual([a[:2] for a in answers], [["ok", None], ["ok", None], ["ok", None]])
        self.assertGreater(elapsed, 19)
        # Answered while the stalled one still waits for its image.
        self.assertLess(answers[1][2], answers[0][2])
        self.assertLess(answers[2][2], answers[0][2])
        self.assertIn("never", pdf_text(os.path.join(self.out, "stalled.pdf")))
        self.assertIn("One", pdf_text(os.path.join(self.out, "one.pdf")))
        self.assertEqual(png_size(os.path.join(self.out, "two.png")), (1600, 1200))
        self.assertLessEqual({"notes.md", "tall.md", "pictured.md"}, set(s.texts(".quorlix-tab-title")))
        self.assertEqual(os.listdir(self.tmp), [])

    def test_5_a_picture_beside_the_document_is_in_the_pdf_and_the_png(self):
        self.activate("pictured.md")
        for fmt in ("pdf", "png"):
            path = os.path.join(self.out, "pictured." + fmt)
            self.assertEqual(self.export_through_dialog("export-" + fmt, path), [f"Exported to {path}"])
            self.assertGreater(colour_pixels(path, (255, 0, 0)), 0, fmt)
        self.assertEqual(os.listdir(self.tmp), [])

    def test_6_a_long_note_with_a_wide_table_is_on_the_paper_whole(self):
        self.activate("wide.md")
        pdf = os.path.join(self.out, "wide.pdf")
        self.assertEqual(self.export_through_dialog("export-pdf", pdf), [f"Exported to {pdf}"])
        text = pdf_text(pdf)
        for label, count in (("B", 40), ("A", 300)):
            self.assertEqual([i for i in range(count) if f"{label}{i:03d}" not in text], [])
        self.assertEqual([(r, c) for r in range(60) for c in range(8) if f"r{r}c{c}" not in text], [])
        # Every page, as a reader shows it: Letter, ink on it, and none in the margins.
        pages = pdf_pages(pdf)
        self.assertGreater(len(pages), 1)
        prefix = os.path.join(self.out, "wide-page")
        subprocess.run(["pdftoppm", "-r", "72", "-png", pdf, prefix], check=True, timeout=60)
        images = sorted(p for p in os.listdir(self.out) if p.startswith("wide-page"))
        self.assertEqual(len(images), len(pages))
        margin = int(MARGIN_PT) - 2
        for image in images:
            rows, channels = png_rows(os.path.join(self.out, image))
            self.assertEqual((len(rows[0]) // channels, len(rows)), (612, 792))
            inked = [(x // channels, y) for y, row in enumerate(rows) for x in range(0, len(row), channels) if min(row[x:x + 3]) < 200]
            self.assertTrue(inked, image)
            self.assertTrue(all(margin <= x < 612 - margin and margin <= y < 792 - margin for x, y in inked), image)
        self.assertEqual(os.listdir(self.tmp), [])


if __name__ == "__main__":
    unittest.main()
