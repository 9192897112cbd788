"""Saving a log that another program is still writing to, in the real program: the question says
that the program is still writing, how much the file holds that the tab never read (which
Overwrite would drop) and that saving now would cut its new lines off, offers Save As first, and
Cancel leaves the file as the writer left it. A window of a large log asks the same, with Save As
as its way out."""
import os
import subprocess
import sys
import time
import unittest

from test_find import program_with
from test_growing_files import write_records
from test_page import CTRL, SHOTS

MODAL = ("const m = document.querySelector('.quorlix-modal'); if (!m) return null;"
         "return [m.querySelector('.quorlix-modal-title').textContent, m.querySelector('.quorlix-modal-body').textContent,"
         " [...m.querySelectorAll('.quorlix-modal-btn')].map(b => b.textContent)]")

WRITER = r"""
import sys, time
with open(sys.argv[1], "ab", buffering=0) as f:
    for n in range(2_000):
        f.write(b"2026-12-17 10:00:00 INFO svc=orders seq=%06d served\n" % n)
        time.sleep(0.05)
"""
TOASTS = "return [...document.querySelectorAll('.quorlix-toast')].map(e => e.textContent)"


def log_lines(first, count):
    return b"".join(b"2026-12-17 10:00:%02d INFO svc=orders seq=%06d served\n" % (n % 60, n) for n in range(first, first + count))


class SavingALogStillWritten(unittest.TestCase):
    def test_the_question_says_the_writer_is_still_at_work(self):
        with program_with("app.log", lambda f: f.write(log_lines(0, 200))) as (s, path):
            s.wait_for("return document.querySelector('.cm-content').textContent.includes('seq=000000')", timeout=60)
            s.execute("document.querySelector('.cm-content').focus()")
            s.type(".cm-content", "my note ")
            with open(path, "ab") as f:
                f.write(log_lines(200, 5))
            appended = len(log_lines(200, 5))
            with open(path, "rb") as f:
                on_disk = f.read()
            s.press((CTRL, "s"))
            s.wait_for(f"return !!(() => {{ {MODAL} }})()", timeout=60)
            title, body, buttons = s.execute(MODAL)
            self.assertEqual(title, "“app.log” is still being written")
            self.assertIn("Another program is still writing to this file", body)
            self.assertIn("the lines that program goes on writing would be cut off from it", body)
            self.assertIn(f"it holds {appended} B more than this tab has read, which Overwrite would drop", body)
            self.assertEqual(sorted(buttons), sorted(["Cancel", "Save As…", "Reload from Disk", "Overwrite"]))
            os.makedirs(SHOTS, exist_ok=True)
            s.screenshot(os.path.join(SHOTS, "saving-a-log-still-written.png"))
            s.click(".quorlix-modal .quorlix-modal-btn")  # Cancel comes first
            s.wait_for("return !document.querySelector('.quorlix-modal')", timeout=60)
            with open(path, "rb") as f:
                self.assertEqual(f.read(), on_disk)

    def test_a_window_of_a_large_log_offers_save_as(self):
        with program_with("app.log", lambda f: write_records(f, 0, 700_000)) as (s, path):
            self.assertGreater(os.path.getsize(path), 64 * 1024 * 1024)
            s.wait_for("return !!document.querySelector('.quorlix-status-degraded-badge') && "
                       "document.querySelector('.cm-content').textContent.includes('0000000 INFO')", timeout=120)
            s.execute("document.querySelector('.cm-content').focus()")
            s.type(".cm-content", "Q")
            # A service writing 20 lines a second, as the tab's edit is saved.
            writer = subprocess.Popen([sys.executable, "-c", WRITER, path])
            try:
                time.sleep(1.5)
                s.press((CTRL, "s"))
                try:
                    s.wait_for(f"return !!(() => {{ {MODAL} }})()", timeout=60)
                except AssertionError:
                    self.fail(f"no question: {s.execute(TOASTS)}")
                title, body, buttons = s.execute(MODAL)
                self.assertEqual(title, "“app.log” is still being written")
                self.assertRegex(body, r"it holds \d+(\.\d)? (B|KB) more than this tab has read")
                self.assertIn("Save As keeps them in another file", body)
                self.assertEqual(sorted(buttons), ["Cancel", "Save As…"])
                s.screenshot(os.path.join(SHOTS, "saving-a-window-of-a-log-still-written.png"))
                s.click(".quorlix-modal .quorlix-modal-btn")  # Cancel comes first
                s.wait_for("return !document.querySelector('.quorlix-modal')", timeout=60)
            finally:
                writer.terminate()
                writer.wait(10)
            with open(path, "rb") as f:
                self.assertEqual(f.read(8), b"0000000 ")

if __name__ == "__main__":
    unittest.main()
