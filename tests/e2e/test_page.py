"""The editor page in the real program: tabs, typing, the status bar and both themes."""
import os
import time
import unittest

from webdriver import BUILD, Session

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
CTRL = "\ue009"
SHOTS = os.path.join(BUILD, "e2e-screenshots")


class Page(Session):
    """The page's own gestures on top of the WebDriver session."""

    def find(self, css):
        return self._request("POST", "/element", {"using": "css selector", "value": css}, session=True)[ELEMENT]

    def click(self, css):
        self._request("POST", f"/element/{self.find(css)}/click", {}, session=True)

    def type(self, css, text):
        self.type_into(self.find(css), text)

    def type_into(self, element, text):
        """Keys to an element `find` gave, or a script returned (its reference's `ELEMENT` key)."""
        self._request("POST", f"/element/{element}/value", {"text": text}, session=True)

    def texts(self, css):
        return self.execute(f"return [...document.querySelectorAll({css!r})].map(e => e.textContent)")

    def wait_ready(self):
        self.wait_for("return !!document.querySelector('.quorlix-app .cm-editor')")

    def reload(self):
        self._request("POST", "/refresh", {}, session=True)
        self.wait_ready()


class EditorPage(unittest.TestCase):
    # One program per test: each starts from the page's own start state.
    def setUp(self):
        self.s = Page()
        self.s.wait_ready()

    def tearDown(self):
        self.s.__exit__(None, None, None)

    def test_starts_with_one_untitled_tab_and_typing_works(self):
        s = self.s
        self.assertEqual(s.texts(".quorlix-tab-title"), ["Untitled"])
        self.assertIn("Ln 1, Col 1", s.texts(".quorlix-status-item"))
        s.type(".cm-content", "hello\ue007world")
        s.wait_for("return document.querySelector('.cm-content').textContent.includes('world')")
        self.assertEqual(s.texts(".cm-line"), ["hello", "world"])
        self.assertEqual(len(s.texts(".quorlix-tab-dirty")), 1)
        self.assertIn("Ln 2, Col 6", s.texts(".quorlix-status-item"))
        self.assertIn("11 B", s.texts(".quorlix-status-item"))

    def test_tabs_are_added_switched_reordered_and_closed(self):
        s = self.s
        s.type(".cm-content", "first")
        s.type(".cm-content", CTRL + "t")
        s.wait_for("return document.querySelectorAll('.quorlix-tab').length === 2")
        s.type(".cm-content", "second")
        active = "return [...document.querySelectorAll('.quorlix-tab')].findIndex(t => t.dataset.active === 'true')"
        self.assertEqual(s.execute(active), 1)
        s.click(".quorlix-tab:nth-child(1)")
        s.wait_for("return document.querySelector('.cm-content').textContent === 'first'")
        # Reorder by dragging the first tab onto the second.
        s.execute(
            "const tabs = document.querySelectorAll('.quorlix-tab'); const dt = new DataTransfer();"
            "const fire = (el, type) => el.dispatchEvent(new DragEvent(type, {bubbles: true, cancelable: true, dataTransfer: dt}));"
            "fire(tabs[0], 'dragstart'); fire(tabs[1], 'dragover'); fire(tabs[1], 'drop'); fire(tabs[0], 'dragend');")
        s.wait_for("return document.querySelectorAll('.quorlix-tab')[1].dataset.active === 'true'")
        s.click(".quorlix-tab:nth-child(1)")
        s.wait_for("return document.querySelector('.cm-content').textContent === 'second'")
        # A new clean tab closes without a question.
        s.type(".cm-content", CTRL + "t")
        s.wait_for("return document.querySelectorAll('.quorlix-tab').length === 3")
        s.click(".quorlix-tab:nth-child(3) .quorlix-tab-close")
        s.wait_for("return document.querySelectorAll('.quorlix-tab').length === 2")
        self.assertIsNone(s.execute("return document.querySelector('.quorlix-modal')"))
        # A dirty one asks first.
        s.click(".quorlix-tab:nth-child(2) .quorlix-tab-close")
        s.wait_for("return !!document.querySelector('#quorlix-unsaved-title')")
        self.assertEqual(s.execute("return document.querySelector('#quorlix-unsaved-title').textContent"),
                         "Save changes to \u201cUntitled\u201d?")
        s.click(".quorlix-modal-actions button:nth-child(2)")  # Don't Save
        s.wait_for("return document.querySelectorAll('.quorlix-tab').length === 1")

    def test_light_and_dark_themes(self):
        s = self.s
        os.makedirs(SHOTS, exist_ok=True)
        s.type(".cm-content", "# Quorlix\ue007\ue007The quick brown fox jumps over the lazy dog.\ue007")
        for theme, background in (("light", "rgb(248, 250, 252)"), ("dark", "rgb(15, 23, 42)")):
            s.execute(f"localStorage.setItem('quorlix-theme', '{theme}')")
            s.reload()
            self.assertEqual(s.execute("return document.documentElement.dataset.theme"), theme)
            self.assertEqual(s.execute("return getComputedStyle(document.body).backgroundColor"), background)
            s.type(".cm-content", "Sample text in the " + theme + " theme.\ue007Second line")
            time.sleep(0.3)
            s.screenshot(os.path.join(SHOTS, f"page-{theme}.png"))


if __name__ == "__main__":
    unittest.main()


class FilesEndToEnd(unittest.TestCase):
    """Files from the command line, a save, a quit, and the session coming back."""

    def test_edit_save_quit_and_restore(self):
        import shutil
        import tempfile
        home = tempfile.mkdtemp(prefix="quorlix-e2e-files-")
        try:
            docs = os.path.join(home, "docs")
            os.makedirs(docs)
            notes = os.path.join(docs, "notes.md")
            other = os.path.join(docs, "other.txt")
            with open(notes, "w") as f:
                f.write("# Notes\n\nfirst line\n")
            with open(other, "w") as f:
                f.write("plain\n")

            s = Page(args=[notes, other], home=home)
            try:
                s.wait_for("return document.querySelectorAll('.quorlix-tab').length === 2 && "
                           "!document.querySelector('.quorlix-doc-status')", timeout=60)
                self.assertEqual(sorted(s.texts(".quorlix-tab-title")), ["notes.md", "other.txt"])
                s.execute("[...document.querySelectorAll('.quorlix-tab')].find(t => t.textContent.includes('notes.md')).click()")
                s.wait_for("return document.querySelector('.cm-content').textContent.includes('first line')")
                s.type(".cm-content", "added ")
                s.wait_for("return document.querySelectorAll('.quorlix-tab-dirty').length === 1")
                s.type(".cm-content", CTRL + "s")
                s.wait_for("return document.querySelectorAll('.quorlix-tab-dirty').length === 0", timeout=30)
                with open(notes) as f:
                    saved = f.read()
                self.assertIn("added ", saved)
                self.assertTrue(saved.endswith("first line\n"))
                # Closing the only window ends the program after writing the session.
                s.invoke("plugin:window|close")
                session = os.path.join(home, "Library", "Application Support", "Quorlix", "session.json")
                deadline = time.monotonic() + 60
                while time.monotonic() < deadline and not os.path.exists(session):
                    time.sleep(0.1)
                self.assertTrue(os.path.exists(session))
            finally:
                s.close()

            again = Page(home=home)
            try:
                again.wait_for("return document.querySelectorAll('.quorlix-tab').length === 2", timeout=60)
                self.assertEqual(sorted(again.texts(".quorlix-tab-title")), ["notes.md", "other.txt"])
            finally:
                again.close()
        finally:
            shutil.rmtree(home, ignore_errors=True)


def huge_line(n):
    return b"line %09d of a generated log, padded so that lines are about a hundred bytes...........\n" % n


def huge_log(lines):
    """The lines huge_line(0), huge_line(1), ..., a thousand at a time, each thousand made by one
    join: line by line, Python took 12 s of a core per gibibyte, on a machine whose cores the
    program under test needs."""
    assert lines % 1000 == 0
    tails = [huge_line(n)[len(b"line 000000"):] for n in range(1000)]
    for thousand in range(lines // 1000):
        head = b"line %06d" % thousand
        yield head + head.join(tails)


class HugeFileEndToEnd(unittest.TestCase):
    """A log over 1 GiB opens paged; its last line is reached, edited and saved in place."""

    LINES = 11_600_000  # about 1.08 GiB

    def find_on_disk(self, s):
        """Find pages through the file on disk and shows a match far past the loaded window; Escape closes."""
        status = "return document.querySelector('.quorlix-find-replace-status').textContent"
        s.type(".cm-content", CTRL + "f")
        s.wait_for("return !!document.querySelector('.quorlix-find-replace-panel')")
        self.assertIsNone(s.execute("return document.querySelector('.cm-search')"))
        field = ".quorlix-find-replace-panel input[aria-label='Find']"
        s.type(field, "of a generated log\ue007")
        s.wait_for(status + " === '1 / 200+'", timeout=30)
        s.execute("const next = document.querySelector(\"button[aria-label='Next match']\");"
                  "for (let i = 1; i < 200; i++) next.click();")
        s.wait_for(status + " === '200 / 200+'", timeout=30)
        s.click("button[aria-label='Next match']")
        s.wait_for(status + " === '201 / 400+'", timeout=30)
        far = "line %09d" % (self.LINES - 600_000)
        s.execute(f"const f = document.querySelector({field!r}); f.focus(); f.select();")
        s.type(field, far + " of\ue007")
        s.wait_for(status + " === '1 / 1'", timeout=60)
        s.wait_for(f"return document.querySelector('.cm-activeLine') && "
                   f"document.querySelector('.cm-activeLine').textContent.startsWith('{far}')", timeout=60)
        s.type(".cm-content", "\ue00c")  # Escape
        s.wait_for("return !document.querySelector('.quorlix-find-replace-panel')")

    def test_edit_the_last_line_of_a_huge_file(self):
        import hashlib
        import shutil
        import tempfile
        home = tempfile.mkdtemp(prefix="quorlix-e2e-huge-")
        try:
            path = os.path.join(home, "huge.log")
            with open(path, "wb") as f:
                for block in huge_log(self.LINES):
                    f.write(block)
            self.assertGreater(os.path.getsize(path), 1 << 30)

            s = Page(args=[path], home=home)
            try:
                s.wait_for("return !!document.querySelector('.quorlix-status-degraded-badge') && "
                           "!document.querySelector('.quorlix-doc-status') && "
                           "document.querySelector('.cm-content').textContent.includes('line 000000000')", timeout=120)
                self.find_on_disk(s)
                s.type(".cm-content", CTRL + "g")
                s.wait_for("return document.activeElement && document.activeElement.classList.contains('quorlix-goto-input')")
                s.type(".quorlix-goto-input", str(self.LINES) + "\ue007")
                last = "line %09d" % (self.LINES - 1)
                s.wait_for(f"return [...document.querySelectorAll('.cm-line')].some(l => l.textContent.startsWith('{last}'))", timeout=60)
                s.wait_for(f"return document.querySelector('.cm-activeLine') && "
                           f"document.querySelector('.cm-activeLine').textContent.startsWith('{last}')", timeout=30)
                s.type(".cm-content", "EDITED ")
                s.wait_for("return document.querySelectorAll('.quorlix-tab-dirty').length === 1")
                s.type(".cm-content", CTRL + "s")
                s.wait_for("return document.querySelectorAll('.quorlix-tab-dirty').length === 0", timeout=120)
            finally:
                s.close()

            # Only the last line changed: every other byte is as generated.
            expected = hashlib.sha256()
            last = huge_line(self.LINES - 1)
            for i, block in enumerate(huge_log(self.LINES)):
                if i == self.LINES // 1000 - 1:
                    block = block.removesuffix(last) + b"EDITED " + last
                expected.update(block)
            actual = hashlib.sha256()
            with open(path, "rb") as f:
                for piece in iter(lambda: f.read(1 << 24), b""):
                    actual.update(piece)
            self.assertEqual(actual.hexdigest(), expected.hexdigest())
        finally:
            shutil.rmtree(home, ignore_errors=True)


class NativeHighlightEndToEnd(unittest.TestCase):
    """A Rust file too large to load whole is coloured from the native parser, and again after an edit."""

    def test_a_windowed_rust_file_is_highlighted_and_rehighlighted(self):
        import shutil
        import tempfile
        home = tempfile.mkdtemp(prefix="quorlix-e2e-rust-")
        try:
            path = os.path.join(home, "big.rs")
            with open(path, "wb") as f:
                n = 0
                while f.tell() <= 70 * 1024 * 1024:
                    f.write(b"".join(b"fn f%07d() -> i32 { let x = %d; x }\n" % (i, i) for i in range(n, n + 100_000)))
                    n += 100_000
            s = Page(args=[path], home=home)
            try:
                s.wait_ready()
                s.wait_for("return !!document.querySelector('.quorlix-status-degraded-badge') && "
                           "!document.querySelector('.quorlix-doc-status') && "
                           "document.querySelector('.cm-content').textContent.includes('f0000000')", timeout=120)
                s.wait_for("return [...document.querySelectorAll('.cm-line:first-child .cm-ts-keyword')]"
                           ".some(e => e.textContent === 'fn')", timeout=30)
                # The colour is the keyword token's, which the editor's own modes never apply here.
                colour = s.execute(
                    "const probe = document.createElement('span'); probe.style.color = 'var(--syntax-keyword)';"
                    "document.body.appendChild(probe); const want = getComputedStyle(probe).color; probe.remove();"
                    "const got = getComputedStyle(document.querySelector('.cm-ts-keyword')).color; return [want, got];")
                self.assertEqual(colour[0], colour[1])
                self.assertNotEqual(colour[1], s.execute("return getComputedStyle(document.querySelector('.cm-content')).color"))
                s.type(".cm-content", CTRL + "g")
                s.wait_for("return document.activeElement && document.activeElement.classList.contains('quorlix-goto-input')")
                s.type(".quorlix-goto-input", "1\ue007")
                s.wait_for("return document.activeElement && document.activeElement.classList.contains('cm-content')")
                s.type(".cm-content", "// ")
                s.wait_for("return [...document.querySelectorAll('.cm-line:first-child .cm-ts-comment')]"
                           ".some(e => e.textContent.includes('fn f0000000'))", timeout=30)
                # A backspace at the end of a name: once its answer is on screen, the shorter name
                # and the bracket after it keep their colours.
                stats = "window.__quorlixNativeHighlightStats"
                s.wait_for(f"return performance.now() - {stats}.shownAt > 300")
                s.type(".cm-content", CTRL + "g")
                s.wait_for("return document.activeElement && document.activeElement.classList.contains('quorlix-goto-input')")
                s.type(".quorlix-goto-input", "2\ue007")
                s.wait_for("return document.activeElement && document.activeElement.classList.contains('cm-content')")
                # Read before the keys: the answer may be on screen before the keys' call returns.
                typed = s.execute("return performance.now()")
                s.type(".cm-content", "\ue014" * len("fn f0000001") + "\ue003")
                line2 = "[...document.querySelectorAll('.cm-line')].find(l => l.textContent.startsWith('fn f000000()'))"
                s.wait_for(f"return {stats}.shownAt > {typed} && !!{line2}", timeout=30)
                marks = s.execute(f"return [...{line2}.querySelectorAll('[class*=cm-ts-]')]"
                                  ".flatMap(e => e.className.split(' ').map(c => c + ' ' + e.textContent))")
                self.assertIn("cm-ts-function f000000", marks)
                self.assertIn("cm-ts-punctuation (", marks)
            finally:
                s.close()
        finally:
            shutil.rmtree(home, ignore_errors=True)


class FindReplaceEndToEnd(unittest.TestCase):
    """Find with a regular expression and Replace All in a small file, then save: only the matches change."""

    def test_regex_replace_all_then_save(self):
        import shutil
        import tempfile
        home = tempfile.mkdtemp(prefix="quorlix-e2e-find-")
        try:
            path = os.path.join(home, "data.txt")
            with open(path, "w") as f:
                f.write("a1 b22 c333 d\nkeep z9\n")
            s = Page(args=[path], home=home)
            try:
                s.wait_ready()
                s.wait_for("return document.querySelector('.cm-content').textContent.includes('keep')", timeout=60)
                s.execute("document.querySelector('.cm-content').focus()")
                s.type(".cm-content", CTRL + "f")
                s.wait_for("return !!document.querySelector('.cm-search input[name=search]')")
                s.click(".cm-search input[name=re]")
                s.type(".cm-search input[name=search]", "[a-c]\\d+")
                s.type(".cm-search input[name=replace]", "X")
                s.click(".cm-search button[name=replaceAll]")
                s.wait_for("return document.querySelector('.cm-content').textContent.startsWith('X X X d')")
                s.execute("document.querySelector('.cm-content').focus()")
                s.type(".cm-content", CTRL + "s")
                s.wait_for("return document.querySelectorAll('.quorlix-tab-dirty').length === 0", timeout=30)
                with open(path) as f:
                    self.assertEqual(f.read(), "X X X d\nkeep z9\n")
                # Escape closes the editor's own search panel too.
                s.click(".cm-search input[name=search]")
                s.type(".cm-search input[name=search]", "\ue00c")
                s.wait_for("return !document.querySelector('.cm-search')")
            finally:
                s.close()
        finally:
            shutil.rmtree(home, ignore_errors=True)
