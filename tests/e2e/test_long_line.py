"""A file of one line too long to load whole (200 MB of minified JSON) in the real program: the
status bar says that the line is shown in part, and an edit at its start is saved in place with
the rest of the line as it was on disk; a match found past the part shown is not taken for a
change on disk."""
import os
import shutil
import sys
import tempfile
import unittest

from test_page import CTRL, SHOTS, Page

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "blackbox"))
from long_lines import JSON_BLOCK, MIB, digest, write_minified_json  # noqa: E402
from test_find import VIEW, program_with  # noqa: E402
from test_growing_files import Gestures  # noqa: E402

HOME_KEY = "\ue011"
ENTER = "\ue007"
ESCAPE = "\ue00c"
STATUS = "const e = document.querySelector(arguments[0]); return e ? e.textContent : null"
CURSOR_TEXT = f"(() => {{ const v = {VIEW}; return v.state.doc.lineAt(v.state.selection.main.head).text; }})()"
TOASTS = "return [...document.querySelectorAll('.quorlix-toast')].map(t => t.textContent)"


class OneLongLine(unittest.TestCase):
    def test_an_edit_at_the_start_of_a_line_shown_in_part_is_saved_in_place(self):
        home = tempfile.mkdtemp(prefix="quorlix-e2e-long-")
        try:
            path = os.path.join(home, "min.json")
            write_minified_json(path)
            original_rest = digest(path)
            s = Page(args=[path], home=home)
            try:
                s.wait_for("return !!document.querySelector('.quorlix-status-degraded-badge') && "
                           "!document.querySelector('.quorlix-doc-status') && "
                           "document.querySelector('.cm-content').textContent.startsWith('[{\"id\":12345')", timeout=120)
                s.wait_for("return !!document.querySelector('.quorlix-status-partial-line')", timeout=60)
                self.assertEqual(s.execute(STATUS, ".quorlix-status-loaded-window"), "Loaded 1–1 of 1")
                self.assertEqual(s.execute(STATUS, ".quorlix-status-partial-line"), "Line 1 shown in part")
                title = s.execute("return document.querySelector('.quorlix-status-partial-line').title")
                self.assertIn("only its first 16 MB are shown", title)
                self.assertTrue(any("Line 1 is too long to load whole" in t for t in s.execute(TOASTS)), s.execute(TOASTS))
                os.makedirs(SHOTS, exist_ok=True)
                s.screenshot(os.path.join(SHOTS, "long-line-opened.png"))

                # Find of the file's last characters, far past the part shown: the panel says where
                # the match is, and no notice takes the file for changed.
                s.type(".cm-content", CTRL + "f")
                field = ".quorlix-find-replace-panel input[aria-label='Find']"
                s.wait_for(f"return !!document.querySelector({field!r})")
                s.type(field, "{}]" + ENTER)
                status = "return document.querySelector('.quorlix-find-replace-status').textContent"
                s.wait_for(status + ".startsWith('1 / 1')", timeout=60)
                self.assertEqual(s.execute(status), "1 / 1 — This match is in the part of line 1 that isn't loaded: "
                                                    "the line is too long to load whole.")
                s.screenshot(os.path.join(SHOTS, "long-line-find-past-part.png"))
                self.assertIsNone(s.execute("return document.querySelector('.quorlix-disk-notice')"))
                s.type(field, ESCAPE)
                s.wait_for("return !document.querySelector('.quorlix-find-replace-panel')")

                # Ctrl+Home, type X, Ctrl+S.
                s.execute("document.querySelector('.cm-content').focus()")
                s.type(".cm-content", CTRL + HOME_KEY + CTRL + "X")
                s.wait_for("return document.querySelectorAll('.quorlix-tab-dirty').length === 1")
                s.type(".cm-content", CTRL + "s")
                s.wait_for("return document.querySelectorAll('.quorlix-tab-dirty').length === 0 || "
                           "[...document.querySelectorAll('.quorlix-toast')].some(t => t.textContent.includes('Save failed'))",
                           timeout=120)
                s.screenshot(os.path.join(SHOTS, "long-line-saved.png"))
                self.assertFalse(any("Save failed" in t for t in s.execute(TOASTS)), s.execute(TOASTS))
                self.assertEqual(s.execute(STATUS, ".quorlix-status-partial-line"), "Line 1 shown in part")
            finally:
                s.close()
            with open(path, "rb") as f:
                self.assertEqual(f.read(3), b"X[{")
            # The whole rest of the line, and of the file, as it was.
            self.assertEqual(digest(path, 1), original_rest)
        finally:
            shutil.rmtree(home, ignore_errors=True)


def record(n):
    return b"2026-12-17 10:00:00 INFO request %07d served in 12 ms by worker-3 path=/api/items\n" % n


class ALongLineAmongLogLines(unittest.TestCase):
    """A log of 77 MB whose 11th line holds a 17 MiB payload: Go to Line reaches the lines past it,
    and with unsaved edits in a window that ends with it, says why it cannot until a save."""

    def test_go_to_line_past_a_line_shown_in_part(self):
        def write(f):
            f.write(b"".join(record(n) for n in range(10)))
            f.write(b"2026-12-17 10:00:00 DEBUG payload=[" + JSON_BLOCK * (17 * MIB // len(JSON_BLOCK)) + b"{}]\n")
            for chunk in range(10, 700_010, 50_000):
                f.write(b"".join(record(n) for n in range(chunk, chunk + 50_000)))

        with program_with("app.log", write) as (s, path):
            original = digest(path)
            g = Gestures(self, s)
            s.wait_for("return !!document.querySelector('.quorlix-status-partial-line') && "
                       "document.querySelector('.cm-content').textContent.includes('request 0000000')", timeout=120)
            # Unedited: the lines just past the long one, and back before it.
            g.go_to(30)
            g.cursor_record("2026-12-17 10:00:00 INFO request 0000028")
            g.go_to(5)
            g.cursor_record("2026-12-17 10:00:00 INFO request 0000004")
            s.wait_for("return !!document.querySelector('.quorlix-status-partial-line')", timeout=60)

            # Edited, the window ends with the line shown in part: Go to Line says why it stays.
            g.focus_text()
            s.press((CTRL, HOME_KEY), "X")
            s.wait_for("return document.querySelectorAll('.quorlix-tab-dirty').length === 1")
            g.go_to(5_000)
            why = "lies beyond line 11, which is too long to load whole, and this large file has unsaved changes. Save first"
            s.wait_for(f"return [...document.querySelectorAll('.quorlix-toast')].some(t => t.textContent.includes({why!r}))",
                       timeout=60)
            self.assertTrue(s.execute(f"return {CURSOR_TEXT}").startswith("X2026-12-17"))
            os.makedirs(SHOTS, exist_ok=True)
            s.screenshot(os.path.join(SHOTS, "long-line-go-to-past-it-edited.png"))

            # Saved, it goes there; the file is the edit and every byte after it as it was.
            g.focus_text()
            s.press((CTRL, "s"))
            s.wait_for("return document.querySelectorAll('.quorlix-tab-dirty').length === 0", timeout=120)
            g.go_to(5_000)
            g.cursor_record("2026-12-17 10:00:00 INFO request 0004998")
            with open(path, "rb") as f:
                self.assertEqual(f.read(5), b"X2026")
            self.assertEqual(digest(path, 1), original)

if __name__ == "__main__":
    unittest.main()
