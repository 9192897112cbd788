"""Following a log through its rotations, in the real program: a log over the whole-load limit shown
as a window, a half line read and finished, then Python's logging writing 500 lines a second and
rotating the file twice (a RotatingFileHandler's own rollover) and a WatchedFileHandler following
an outside rename. After each rotation's notice and Reload the tab goes on following the new file,
however short it was: Ctrl+End reaches the newest lines again and again, the status bar stops
saying it indexes, and the next rotation gives its notice."""
import os
import re
import time
import unittest

from log_writers import LogWriter
from test_find import program_with
from test_following_logs import DEGRADED, END, Disk, Follow
from test_growing_files import CURSOR, NOTICES, write_records
from test_page import CTRL

INDEXING = "return [...document.querySelectorAll('.quorlix-status-indexing')].map(e => e.textContent)"


class RotatingLogs(unittest.TestCase):
    BULK = 700_000

    def test_followed_through_two_rotations_and_an_outside_rename(self):
        with program_with("svc.log", lambda f: write_records(f, 0, self.BULK)) as (s, path):
            self.assertGreater(os.path.getsize(path), 64 * 1024 * 1024)
            run = Follow(self, s, Disk(path, self.BULK))
            s.wait_for(DEGRADED, timeout=120)
            run.g.wait_status(f"of {self.BULK}", timeout=120)

            # A half line, cut inside the bytes of "日", reached with Ctrl+End; then its rest and
            # one more line. Go to Line shows it whole, as the file now holds it.
            whole = "2026-12-17 05:00:00 INFO svc=orders user=日本 seq=0000000001 worker=3 done"
            data = whole.encode()
            cut = data.index("日".encode()) + 1
            with open(path, "ab") as f:
                f.write(data[:cut])
            run.ctrl_end()
            with open(path, "ab") as f:
                f.write(data[cut:] + b"\n" + b"2026-12-17 05:00:01 INFO svc=orders one more\n")
            # Taken in by itself (the cursor, on the last line, goes on to the newest); then Go to
            # Line goes back to the line that was half-written.
            run.g.wait_status(f"of {self.BULK + 2}", timeout=30)
            run.g.go_to(self.BULK + 1)
            try:
                s.wait_for(f"const r = (() => {{ {CURSOR} }})(); return r[0] === {whole!r}", timeout=15)
            except AssertionError:
                self.fail(f"Go to Line showed the half line as first read: {s.execute(CURSOR)}")

            # Python's logging at 500 lines/s, with characters of several widths.
            with LogWriter(path, rate=500, seconds=300, listen=True) as writer:
                run.ctrl_end()
                for rotation, how in enumerate(("rotate", "rotate", "rename"), start=1):
                    self.rotate(writer, how)
                    run.disk = Disk(path, 0)
                    # The new file is written for a few seconds (over the 2,000 lines an open
                    # indexes at once) before it is noticed and reloaded.
                    deadline = time.monotonic() + 30
                    while run.disk.line_count() < 3_000 and time.monotonic() < deadline:
                        time.sleep(0.2)
                    self.notice_and_reload(run, rotation)
                    # The tab follows the new file: the newest lines, again and again.
                    for _ in range(2):
                        reached = run.ctrl_end()
                        run.check_screen(f"Ctrl+End after rotation {rotation}")
                        time.sleep(1.5)
                    self.assertGreater(reached, 3_000)
                    try:
                        s.wait_for(INDEXING.replace("return ", "return (") + ").length === 0", timeout=30)
                    except AssertionError:
                        self.fail(f"after rotation {rotation} the status bar still says {s.execute(INDEXING)}")
                    size = next(t for t in run.g.status() if t.endswith("KB") or t.endswith("MB"))
                    on_disk = os.path.getsize(path)
                    self.assertLess(abs(self.kilobytes(size) - on_disk / 1024), max(on_disk / 1024 * 0.5, 200),
                                    f"after rotation {rotation}, the status bar says {size} of a file of {on_disk} bytes")
                complete = run.disk.tail()[0]
                newest = re.search(r"seq=\d{10}", complete[-1]).group(0)
                run.find(newest)
                run.check_screen("Find of the newest line")
                run.g.shot("rotating-log-followed.png")
                self.assertIsNone(writer.poll())

    @staticmethod
    def kilobytes(text):
        value, unit = text.split()
        return float(value) * (1024 if unit == "MB" else 1)

    def rotate(self, writer, how):
        """Has the log rotated: by the writer's handler's own rollover, or renamed from outside
        once the writer's handler reopens the name after a rename. Once it returns, the name
        leads to a new file."""
        path = writer.path
        before = os.stat(path).st_ino
        self.assertTrue(writer.ask("rotate" if how == "rotate" else "watch"), "the writer did not take the request")
        if how == "rename":
            os.rename(path, path + ".moved")

        def named():
            try:
                return os.stat(path).st_ino
            except FileNotFoundError:
                return None

        deadline = time.monotonic() + 20
        while named() in (None, before) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertNotIn(named(), (None, before), f"the log did not rotate ({how})")

    def notice_and_reload(self, run, rotation):
        """Ctrl+End now and again until the tab tells the rotation; then its Reload."""
        s = run.s
        deadline = time.monotonic() + 60
        while not s.execute(NOTICES):
            if time.monotonic() > deadline:
                self.fail(f"rotation {rotation} gave no notice: {run.g.status()}")
            run.g.focus_text()
            s.press((CTRL, END))
            time.sleep(0.5)
        self.assertEqual(len(s.execute(NOTICES)), 1)
        s.click(".quorlix-disk-notice button.quorlix-modal-btn")
        s.wait_for(NOTICES.replace("return ", "return (") + ").length === 0", timeout=60)


if __name__ == "__main__":
    unittest.main()
