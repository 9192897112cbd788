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
        self._request("POST", f"/element/{self.find(css)}/value", {"text": text}, session=True)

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
                deadline = time.monotonic() + 10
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
