"""Following logs with no key pressed, in the real program: a log over the whole-load limit shown as
a window and a small one held whole, each with the cursor on its last line while Python's logging
writes to it at 10 and then 500 lines a second. The screen's last line keeps up with the file's
newest line by itself, the status bar counts what is on disk, a rename and a copy-and-truncate each
give their notice by themselves, and after a Reload at the end the window goes on following."""
import os
import re
import time
import unittest

from log_writers import LogWriter
from test_find import VIEW, FindPage
from test_following_logs import DEGRADED, END
from test_growing_files import NOTICES, Gestures, write_records
from test_page import CTRL

# The last line with text on screen, and its number in the gutter.
LAST_SHOWN = (f"const view = {VIEW}; const box = view.scrollDOM.getBoundingClientRect();"
              "const bar = document.querySelector('.quorlix-status-bar').getBoundingClientRect();"
              "const bottom = Math.min(box.bottom, bar.top);"
              "const numbers = [...document.querySelectorAll('.cm-lineNumbers .cm-gutterElement')]"
              ".map(g => [g.getBoundingClientRect().top, g.textContent]);"
              "let out = null;"
              "for (const el of document.querySelectorAll('.cm-content .cm-line')) {"
              "  const r = el.getBoundingClientRect(); if (r.bottom <= box.top + 1 || r.top >= bottom - 1) continue;"
              "  if (el.textContent === '') continue;"
              "  const n = numbers.find(([t]) => Math.abs(t - r.top) < 2);"
              "  out = [n ? Number(n[1].replace(/\\D/g, '')) : null, el.textContent]; }"
              "return out;")
COUNT = "return [...document.querySelectorAll('.quorlix-status-item')].map(e => e.textContent.replace(/[,.\\u00a0\\u202f]/g, ''))"


class Lines:
    """A file's lines from line `first` + 1 on, indexed as the whole file's (0-based)."""

    def __init__(self, first, rest):
        self.first, self.rest = first, rest

    def __len__(self):
        return self.first + len(self.rest)

    def __getitem__(self, k):
        if k == -1:
            return self.rest[-1] if self.rest else None
        return self.rest[k - self.first] if k >= self.first else None


def logging_writer(path):
    """Python's logging, idle until told a rate."""
    return LogWriter(path, listen=True, fields="svc=orders", message="seq=%08d user=ü 日本 🚀 served in 12 ms")


class TailingLogs(unittest.TestCase):
    BULK = 700_000

    def disk_lines(self, path):
        """The file's complete lines; those of the bulk written before the program started are
        not read (nor compared: the screen's last line is always past them here)."""
        skip, lines = self.bulk.get(path, (0, 0))
        with open(path, "rb") as f:
            if os.fstat(f.fileno()).st_size >= skip:
                f.seek(skip)
            else:
                skip, lines = 0, 0
            data = f.read()
        return Lines(lines, data.decode(errors="replace").split("\n")[:-1])

    def keeps_up(self, path, rate, what, seconds=4.0):
        """With nothing pressed, the screen's last line is the file's newest (within a second's
        writing) again and again, and reads as that line of the file does."""
        end = time.monotonic() + seconds
        checks = 0
        while time.monotonic() < end or checks < 3:
            deadline = time.monotonic() + 3
            while True:
                # What was on disk a moment before the look: the screen must have reached the line
                # written a second before that, two on a machine busy with other work (the page
                # draws each step of the follow, and a loaded machine draws late).
                before = len(self.disk_lines(path))
                shown = self.s.execute(LAST_SHOWN)
                lines = self.disk_lines(path)
                ok = shown is not None and shown[0] is not None and 0 < shown[0] <= len(lines) \
                    and lines[shown[0] - 1] == shown[1] and before - shown[0] <= 2 * rate + 5
                if ok or time.monotonic() > deadline:
                    break
                time.sleep(0.1)
            self.assertTrue(ok, f"{what} at {rate} lines/s: the screen ends at {shown}, "
                                f"the file at line {len(lines)}: {lines[-1] if lines else None!r}; status {self.s.execute(COUNT)}")
            checks += 1
            time.sleep(0.5)

    def caught_up(self, path, what, windowed):
        """The writer paused: the screen ends at the file's last line, and a window counts it."""
        deadline = time.monotonic() + 5
        while True:
            lines = self.disk_lines(path)
            shown = self.s.execute(LAST_SHOWN)
            counted = not windowed or f"of {len(lines)}" in " ".join(self.s.execute(COUNT))
            if shown == [len(lines), lines[-1]] and counted:
                return
            if time.monotonic() > deadline:
                self.fail(f"{what}: the screen ends at {shown}, the file at {len(lines)}: {lines[-1]!r}; status {self.s.execute(COUNT)}")
            time.sleep(0.1)

    def noticed(self, what):
        deadline = time.monotonic() + 3
        while not self.s.execute(NOTICES):
            if time.monotonic() > deadline:
                self.fail(f"{what} gave no notice by itself")
            time.sleep(0.1)

    def to_end(self, path):
        self.g.focus_text()
        self.s.press((CTRL, END))
        count = len(self.disk_lines(path))
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            line = next((int(m.group(1)) for t in self.s.execute(COUNT) for m in [re.match(r"Ln (\d+)", t)] if m), 0)
            if line >= count:
                return
            time.sleep(0.1)
        self.fail(f"Ctrl+End did not reach line {count}: {self.s.execute(COUNT)}")

    def follow(self, path, windowed, writer):
        label = "window" if windowed else "whole tab"
        self.to_end(path)
        for rate in (10, 500):
            writer.ask(f"rate {rate}")
            self.keeps_up(path, rate, label)
        writer.ask("rate 0")
        self.caught_up(path, label, windowed)

    def test_a_window_and_a_whole_tab_follow_their_logs_with_nothing_pressed(self):
        home = __import__("tempfile").mkdtemp(prefix="quorlix-e2e-tail-")
        big, small = os.path.join(home, "big.log"), os.path.join(home, "small.log")
        with open(big, "wb") as f:
            write_records(f, 0, self.BULK)
        self.bulk = {big: (os.path.getsize(big), self.BULK)}
        with open(small, "wb") as f:
            write_records(f, 0, 100)
        writers = []
        self.s = FindPage(args=[big, small], home=home)
        try:
            self.s.wait_ready()
            self.g = Gestures(self, self.s)
            # Both tabs in place first: the start's own tab is replaced as the files open, and a
            # tab found before that is gone by the time it is clicked.
            self.s.wait_for("return [...document.querySelectorAll('.quorlix-tab-title')].map(t => t.textContent).join() === 'big.log,small.log'",
                            timeout=60)
            # The window first.
            self.s.click(".quorlix-tab:nth-child(1)")
            self.s.wait_for(DEGRADED, timeout=120)
            self.g.wait_status(f"of {self.BULK}", timeout=120)
            writer = logging_writer(big)
            writers.append(writer)
            self.follow(big, True, writer)

            # A rename: noticed by itself; after its Reload the tab is at the new file's end and
            # goes on following it.
            writer.ask("rate 100")
            time.sleep(0.5)
            writer.ask("rotate")
            self.noticed("the window's rename")
            time.sleep(1)
            self.s.click(".quorlix-disk-notice button.quorlix-modal-btn")
            self.s.wait_for(NOTICES.replace("return ", "return (") + ").length === 0", timeout=30)
            self.keeps_up(big, 100, "the window after its Reload")
            writer.ask("copytruncate")
            self.noticed("the window's copy-and-truncate")
            writer.close()

            # The tab held whole.
            self.s.click(".quorlix-tab:nth-child(2)")
            self.s.wait_for(f"return {VIEW}.state.doc.toString().includes('0000099 INFO')", timeout=30)
            writer = logging_writer(small)
            writers.append(writer)
            self.follow(small, False, writer)
            writer.ask("rotate")
            self.noticed("the whole tab's rename")
            self.s.click(".quorlix-disk-notice button.quorlix-modal-btn")
            self.s.wait_for(NOTICES.replace("return ", "return (") + ").length === 0", timeout=30)
            writer.ask("rate 20")
            time.sleep(1)
            writer.ask("copytruncate")
            self.noticed("the whole tab's copy-and-truncate")
            self.g.shot("tailing-logs.png")
        finally:
            for w in writers:
                w.close()
            self.s.close()
            __import__("shutil").rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
