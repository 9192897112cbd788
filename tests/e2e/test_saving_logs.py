"""Saving a log that another program is still writing to, in the real program: the question says
that the program is still writing and that saving now would cut its new lines off, offers Save As
first, and Cancel leaves the file as the writer left it."""
import os
import unittest

from test_find import program_with
from test_page import CTRL, SHOTS

MODAL = ("const m = document.querySelector('.quorlix-modal'); if (!m) return null;"
         "return [m.querySelector('.quorlix-modal-title').textContent, m.querySelector('.quorlix-modal-body').textContent,"
         " [...m.querySelectorAll('.quorlix-modal-btn')].map(b => b.textContent)]")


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
            with open(path, "rb") as f:
                on_disk = f.read()
            s.press((CTRL, "s"))
            s.wait_for(f"return !!(() => {{ {MODAL} }})()", timeout=60)
            title, body, buttons = s.execute(MODAL)
            self.assertEqual(title, "“app.log” is still being written")
            self.assertIn("Another program is still writing to this file", body)
            self.assertIn("the lines that program goes on writing would be cut off from it", body)
            self.assertEqual(sorted(buttons), sorted(["Cancel", "Save As…", "Reload from Disk", "Overwrite"]))
            os.makedirs(SHOTS, exist_ok=True)
            s.screenshot(os.path.join(SHOTS, "saving-a-log-still-written.png"))
            s.click(".quorlix-modal .quorlix-modal-btn")  # Cancel comes first
            s.wait_for("return !document.querySelector('.quorlix-modal')", timeout=60)
            with open(path, "rb") as f:
                self.assertEqual(f.read(), on_disk)


if __name__ == "__main__":
    unittest.main()
