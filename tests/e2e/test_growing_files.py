"""Logs that another program appends to, and files it rewrites, truncates or replaces, while a tab
shows them, in the real program: the new lines are reached with Ctrl+End, Go to Line and Find, the
old ones still read, any other change shows one notice whose Reload keeps the place, and Find never
selects text that is not a match."""
import contextlib
import os
import unittest

from test_find import ENTER, VIEW, FindPage, program_with
from test_page import CTRL, SHOTS

END = "\ue010"
HOME = "\ue011"
UP = "\ue013"
DOWN = "\ue015"

# Numbers as the page's locale writes them, with any digit grouping taken out.
STATUS = ("return [...document.querySelectorAll('.quorlix-status-item')]"
          ".map(e => e.textContent.replace(/(\\d)[,.\\u00a0\\u202f](?=\\d{3})/g, '$1'))")
# The cursor's line, and the last line that is not empty at or above it (a log ends with a newline).
CURSOR = (f"const s = {VIEW}.state; const head = s.selection.main.head; let line = s.doc.lineAt(head);"
          "const at = line.text; while (line.number > 1 && line.text === '') line = s.doc.line(line.number - 1);"
          "return [at, line.text];")
# Whether the cursor is inside the editor's visible part, above the status bar.
CURSOR_SHOWN = (f"const view = {VIEW}; const c = view.coordsAtPos(view.state.selection.main.head);"
                "if (!c) return false; const box = view.scrollDOM.getBoundingClientRect();"
                "const bar = document.querySelector('.quorlix-status-bar').getBoundingClientRect();"
                "return c.top >= box.top && c.bottom <= Math.min(box.bottom, bar.top);")
NOTICES = "return [...document.querySelectorAll('.quorlix-disk-notice')].map(e => e.textContent)"
FIND_FIELD = ".quorlix-find-replace-panel input[aria-label='Find']"
FIND_STATUS = "return document.querySelector('.quorlix-find-replace-status').textContent"
SELECTED = f"const s = {VIEW}.state; return s.sliceDoc(s.selection.main.from, s.selection.main.to)"
CHANGED = "The file changed on disk since this tab read it. Reload to search the file as it is now."
GREW = "The file grew on disk since this tab read it. Reload to search the new lines too."
PANEL_RELOADS = ("return [...document.querySelectorAll('.quorlix-find-replace-panel button')]"
                 ".filter(b => b.textContent === 'Reload').length")


def record(n, tag=b"INFO"):
    return b"%07d %s request served in 12 ms by worker-3 for client 10.0.0.7 path=/api/items payload=%s\n" % (n, tag, b"x" * 10)


def write_records(f, start, end, tag=b"INFO"):
    for chunk in range(start, end, 50_000):
        f.write(b"".join(record(n, tag) for n in range(chunk, min(end, chunk + 50_000))))


class Gestures:
    def __init__(self, test, s):
        self.t, self.s = test, s

    def status(self):
        return self.s.execute(STATUS)

    def wait_status(self, text, timeout=60):
        self.s.wait_for(f"return ({STATUS.replace('return ', '')}).some(t => t.includes({text!r}))", timeout=timeout)

    def focus_text(self):
        self.s.execute("document.querySelector('.cm-content').focus()")

    def go_to(self, line):
        self.focus_text()
        self.s.press((CTRL, "g"))
        self.s.wait_for("return !!document.querySelector('.quorlix-goto-input')")
        self.s.type(".quorlix-goto-input", str(line) + ENTER)
        self.s.wait_for("return !document.querySelector('.quorlix-goto')", timeout=60)

    def cursor_record(self, want, timeout=60):
        """Waits until the last record at or above the cursor starts with `want`; the cursor is on screen."""
        self.s.wait_for(f"const r = (() => {{ {CURSOR} }})(); return r[1].startsWith({want!r})", timeout=timeout)
        self.s.wait_for(CURSOR_SHOWN, timeout=60)

    def find(self, query):
        if not self.s.execute(f"return !!document.querySelector({FIND_FIELD!r})"):
            self.s.press((CTRL, "f"))
            self.s.wait_for(f"return !!document.querySelector({FIND_FIELD!r})")
        self.s.execute(f"document.querySelector({FIND_FIELD!r}).select()")
        self.s.type(FIND_FIELD, query + ENTER)

    def shot(self, name):
        os.makedirs(SHOTS, exist_ok=True)
        self.s.screenshot(os.path.join(SHOTS, name))


class LargeLogGrows(unittest.TestCase):
    """A log over the whole-load limit, shown as a window, that another program appends to."""

    LINES = 720_000

    def test_new_lines_are_reached_and_old_ones_still_read(self):
        with program_with("service.log", lambda f: write_records(f, 0, self.LINES)) as (s, path):
            self.assertGreater(os.path.getsize(path), 64 * 1024 * 1024)
            g = Gestures(self, s)
            s.wait_for("return !!document.querySelector('.quorlix-status-degraded-badge') && "
                       "!document.querySelector('.quorlix-doc-status') && "
                       "document.querySelector('.cm-content').textContent.includes('0000000 INFO')", timeout=120)
            g.wait_status(f"Loaded 1–500 of {self.LINES}", timeout=120)

            # Ctrl+End and Ctrl+Home go to the file's ends, not the loaded part's.
            g.focus_text()
            s.press((CTRL, END))
            g.cursor_record("%07d INFO" % (self.LINES - 1))
            self.assertTrue(any(t.startswith(f"Ln {self.LINES}, Col ") for t in g.status()), g.status())
            s.press((CTRL, HOME))
            g.cursor_record("0000000 INFO")
            self.assertIn("Ln 1, Col 1", g.status())

            # Another program appends 2,000 lines.
            with open(path, "ab") as f:
                write_records(f, self.LINES, self.LINES + 2_000, b"APPENDED")
            s.press((CTRL, END))
            g.cursor_record("%07d APPENDED" % (self.LINES + 1_999))
            g.wait_status(f"of {self.LINES + 2_000}")
            self.assertEqual(s.execute(NOTICES), [])
            g.shot("growing-large-log-end.png")

            # Go to Line and Find reach the appended lines; the old ones still read.
            g.go_to(self.LINES + 1_000)
            g.cursor_record("%07d APPENDED" % (self.LINES + 999))
            g.go_to(1_000)
            g.cursor_record("0000999 INFO")
            with open(path, "ab") as f:
                write_records(f, self.LINES + 2_000, self.LINES + 3_000, b"APPENDED")
            g.find("%07d APPENDED" % (self.LINES + 2_500))
            s.wait_for(FIND_STATUS + " === '1 / 1'", timeout=120)
            s.wait_for(SELECTED + " === %r" % ("%07d APPENDED" % (self.LINES + 2_500)), timeout=60)
            self.assertEqual(s.execute(NOTICES), [])


class LargeLogChanges(unittest.TestCase):
    """The same kind of log rewritten in place, truncated, then replaced by another file."""

    LINES = 720_000

    @contextlib.contextmanager
    def shown_at(self, line):
        """The log shown as a window, the cursor on `line`; gives the session, the path and the gestures."""
        with program_with("service.log", lambda f: write_records(f, 0, self.LINES)) as (s, path):
            g = Gestures(self, s)
            s.wait_for("return !!document.querySelector('.quorlix-status-degraded-badge') && "
                       "document.querySelector('.cm-content').textContent.includes('0000000 INFO')", timeout=120)
            g.wait_status(f"of {self.LINES}", timeout=120)
            g.go_to(line)
            g.cursor_record("%07d INFO" % (line - 1))
            yield s, path, g

    def test_one_notice_and_reload_keeps_the_place(self):
        with self.shown_at(300_000) as (s, path, g):
            def notice_after_a_read(target):
                g.go_to(target)
                s.wait_for(NOTICES.replace("return ", "return (") + ").length > 0", timeout=60)
                g.go_to(10)  # a second read that fails the same way
                notices = s.execute(NOTICES)
                self.assertEqual(len(notices), 1, notices)
                self.assertIn("“service.log” changed on disk", notices[0])

            def reload(want_record):
                s.click(".quorlix-disk-notice button.quorlix-modal-btn")
                s.wait_for(NOTICES.replace("return ", "return (") + ").length === 0", timeout=60)
                g.cursor_record(want_record)

            # Rewritten in place at the same size.
            with open(path, "r+b") as f:
                write_records(f, 0, self.LINES, b"TRAC")
            notice_after_a_read(600_000)
            g.shot("changed-file-notice.png")
            reload("0299999 TRAC")
            self.assertIn("Ln 300000, Col 1", g.status())

            # Truncated: the view comes back at the nearest line, the new last one.
            g.go_to(700_000)
            g.cursor_record("0699999 TRAC")
            with open(path, "r+b") as f:
                f.truncate(len(record(0)) * 690_000)
            notice_after_a_read(500_000)
            reload("0689999 TRAC")

            g.shot("changed-file-reloaded.png")

    def test_a_file_replaced_under_its_name_shows_the_notice(self):
        with self.shown_at(400_000) as (s, path, g):
            # Another file renamed over the name, as a log rotation does.
            tmp = path + ".new"
            with open(tmp, "wb") as f:
                write_records(f, 0, self.LINES, b"NEWF")
            os.replace(tmp, path)
            g.go_to(100_000)
            s.wait_for(NOTICES.replace("return ", "return (") + ").length === 1", timeout=60)
            s.click(".quorlix-disk-notice button.quorlix-modal-btn")
            s.wait_for(NOTICES.replace("return ", "return (") + ").length === 0", timeout=60)
            g.cursor_record("0399999 NEWF")


    def test_after_a_rotations_reload_the_status_bar_tells_the_cursors_line(self):
        # At the end, as a person following the log is; then the log is rotated away and a short
        # one written in its place.
        with self.shown_at(self.LINES) as (s, path, g):
            os.rename(path, path + ".1")
            with open(path, "wb") as f:
                f.write(b"".join(b"%07d ROTATED fresh line\n" % n for n in range(100)))
            g.go_to(50)
            s.wait_for(NOTICES.replace("return ", "return (") + ").length === 1", timeout=60)
            s.click(".quorlix-disk-notice button.quorlix-modal-btn")
            s.wait_for(NOTICES.replace("return ", "return (") + ").length === 0", timeout=60)
            # Small now, and still a window that follows the log: the nearest line to where the view
            # was is the new last one, and the status bar says so.
            g.cursor_record("0000099 ROTATED")
            g.wait_status("Ln 100, Col 1")
            g.shot("rotated-log-reloaded.png")
            # The keys move from there, and the status bar follows.
            g.focus_text()
            for key, want in ((UP, 99), (UP, 98), (DOWN, 99)):
                s.press(key)
                g.cursor_record("%07d ROTATED" % (want - 1))
                g.wait_status(f"Ln {want}, Col ")
            g.go_to(50)
            g.cursor_record("0000049 ROTATED")
            g.wait_status("Ln 50, Col 1")


class SmallLogChanges(unittest.TestCase):
    """A log of a few MB, held whole and searched on disk."""

    LINES = 30_000

    def test_append_rewrite_and_rotation(self):
        with program_with("app.log", lambda f: write_records(f, 0, self.LINES, b"DEBUG")) as (s, path):
            g = Gestures(self, s)
            self.assertGreater(os.path.getsize(path), 2_097_152)
            s.wait_for("return !document.querySelector('.quorlix-doc-status') && "
                       "document.querySelector('.cm-content').textContent.includes('0000000 DEBUG')", timeout=60)
            g.go_to(5_000)
            g.cursor_record("0004999 DEBUG")

            # Appended: the tab takes the new lines in by itself, with nothing pressed, and keeps
            # the place. Growth is no change: no notice.
            with open(path, "ab") as f:
                write_records(f, self.LINES, self.LINES + 500, b"APPENDED")
            s.wait_for(f"return {VIEW}.state.doc.lines > {self.LINES + 500}", timeout=60)
            self.assertIn("Ln 5000, Col 1", g.status())
            self.assertEqual(s.execute(NOTICES), [])
            g.find("APPENDED")
            s.wait_for(FIND_STATUS + " === '1 / 200+'", timeout=60)
            s.wait_for(SELECTED + " === 'APPENDED'")
            g.focus_text()
            s.press((CTRL, END))
            g.cursor_record("%07d APPENDED" % (self.LINES + 499))

            # Appended to again, as a log is every second: the cursor on the last line goes on to
            # the newest, and a match is found and selected with no Reload first.
            with open(path, "ab") as f:
                write_records(f, self.LINES + 500, self.LINES + 600, b"APPENDED")
            g.cursor_record("%07d APPENDED" % (self.LINES + 599))
            g.find("0000100 DEBUG")
            s.wait_for(FIND_STATUS + " === '1 / 1'", timeout=60)
            s.wait_for(SELECTED + " === '0000100 DEBUG'")
            self.assertEqual(s.execute(NOTICES), [])

            # Rewritten in place at the same size: no DEBUG is selected for TRACE.
            with open(path, "r+b") as f:
                data = f.read()
                f.seek(0)
                f.write(data.replace(b"DEBUG", b"TRACE").replace(b"APPENDED", b"APPENDXD"))
            s.execute(f"{VIEW}.dispatch({{selection: {{anchor: 0}}}})")
            g.find("TRACE")
            s.wait_for(FIND_STATUS + f" === {CHANGED!r}", timeout=60)
            self.assertEqual(s.execute(SELECTED), "")
            g.shot("changed-file-find.png")

            # Rotated: emptied, then 50 new lines.
            with open(path, "wb") as f:
                f.write(b"".join(b"%07d ROTATED fresh line\n" % n for n in range(50)))
            g.find("ROTATED")
            s.wait_for(FIND_STATUS + f" === {CHANGED!r}", timeout=60)
            self.assertEqual(s.execute(SELECTED), "")
            self.assertEqual(len(s.execute(NOTICES)), 1)
            s.click(".quorlix-disk-notice button.quorlix-modal-btn")
            s.wait_for("return document.querySelector('.cm-content').textContent.includes('0000049 ROTATED')", timeout=60)
            # Small now: the editor searches it itself, with the window's query.
            s.press((CTRL, "f"))
            s.wait_for("return document.activeElement && document.activeElement.matches('.cm-search input[name=search]')")
            self.assertEqual(s.execute("return document.activeElement.value"), "ROTATED")
            s.press(ENTER)
            s.wait_for(SELECTED + " === 'ROTATED'")

    def test_grown_past_the_whole_load_limit_reloads_as_a_window(self):
        with program_with("app.log", lambda f: write_records(f, 0, 45_000, b"DEBUG")) as (s, path):
            g = Gestures(self, s)
            s.wait_for("return !document.querySelector('.quorlix-doc-status') && "
                       "document.querySelector('.cm-content').textContent.includes('0000000 DEBUG')", timeout=60)
            self.assertFalse(s.execute("return !!document.querySelector('.quorlix-status-degraded-badge')"))
            g.go_to(5_000)
            g.cursor_record("0004999 DEBUG")

            # Grown to about 76 MB, past what is held whole: paged by itself, as opening it would,
            # at the same place.
            with open(path, "ab") as f:
                write_records(f, 45_000, 720_000, b"APPENDED")
            self.assertGreater(os.path.getsize(path), 64 * 1024 * 1024)
            s.wait_for("return !!document.querySelector('.quorlix-status-degraded-badge')", timeout=60)
            g.cursor_record("0004999 DEBUG")
            g.wait_status("Ln 5000, Col 1")
            g.wait_status("of 720000", timeout=120)
            self.assertEqual(s.execute(NOTICES), [])
            g.shot("grown-whole-log-reloaded-as-window.png")

            # The new lines are found, and the old ones still read.
            g.find("%07d APPENDED" % 700_000)
            s.wait_for(FIND_STATUS + " === '1 / 1'", timeout=120)
            s.wait_for(SELECTED + " === %r" % ("%07d APPENDED" % 700_000), timeout=60)
            g.go_to(4_000)
            g.cursor_record("0003999 DEBUG")


if __name__ == "__main__":
    unittest.main()
