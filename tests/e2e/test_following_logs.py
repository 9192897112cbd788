"""Following a log that another program keeps writing, in the real program, as a person does: a
log over the whole-load limit shown as a window, a writer in a process of its own (Python's
logging, a fast writer of 8 KiB blocks, a writer of half lines), and every few seconds Ctrl+End,
Page Up, Find of an old and of the newest line and Go to Line. Every line on screen reads as on
disk (a last line the writer has not finished may show as far as it was read), Page Up moves by a
screen however many lines come in meanwhile, and no notice says the file changed."""
import os
import re
import subprocess
import sys
import time
import unittest

from log_writers import command
from test_find import ESCAPE, VIEW, program_with
from test_growing_files import CURSOR, FIND_FIELD, FIND_STATUS, NOTICES, SELECTED, STATUS, Gestures, record, write_records
from test_page import CTRL

END = "\ue010"
PAGE_UP = "\ue00e"
UP = "\ue013"

# The lines on screen as the page shows them: each with its number in the gutter, and whether it
# is the last line the tab holds (which may be a line the writer had not finished when read).
SHOWN = (f"const view = {VIEW}; const box = view.scrollDOM.getBoundingClientRect();"
         "const bar = document.querySelector('.quorlix-status-bar').getBoundingClientRect();"
         "const bottom = Math.min(box.bottom, bar.top);"
         "const numbers = [...document.querySelectorAll('.cm-lineNumbers .cm-gutterElement')]"
         ".map(g => [g.getBoundingClientRect().top, g.textContent]);"
         "const out = [];"
         "for (const el of document.querySelectorAll('.cm-content .cm-line')) {"
         "  const r = el.getBoundingClientRect(); if (r.bottom <= box.top + 1 || r.top >= bottom - 1) continue;"
         "  const n = numbers.find(([t]) => Math.abs(t - r.top) < 2);"
         "  const last = view.state.doc.lineAt(view.posAtDOM(el)).number === view.state.doc.lines;"
         "  out.push([n ? Number(n[1].replace(/\\D/g, '')) : null, el.textContent, last]); }"
         "return out;")
DEGRADED = "return !!document.querySelector('.quorlix-status-degraded-badge')"

# The writers other than Python's logging, each a process of its own: argv is the log's path and
# how many seconds to write.
FAST_WRITER = r"""
import os, sys, time
path, seconds = sys.argv[1], float(sys.argv[2])
fd = os.open(path, os.O_WRONLY | os.O_APPEND)
start = time.monotonic()
pending = b""
n = 0
while time.monotonic() - start < seconds:
    due = int((time.monotonic() - start) * 5000)
    while n < due:
        pending += b"%07.3f INFO svc=ingest seq=%010d batch accepted from 10.0.0.7 size=512\n" % (time.monotonic() - start, n)
        n += 1
    while len(pending) >= 8192:
        os.write(fd, pending[:8192])
        pending = pending[8192:]
    time.sleep(0.01)
"""

HALF_WRITER = r"""
import os, sys, time
path, seconds = sys.argv[1], float(sys.argv[2])
fd = os.open(path, os.O_WRONLY | os.O_APPEND)
line = lambda n: ("2026-12-17 05:00:00 INFO svc=orders user=日本 seq=%010d worker=3 done\n" % n).encode()
start = time.monotonic()
n = 0
while time.monotonic() - start < seconds:
    first = line(n)
    # Cut inside the word "worker", or inside the first byte pair of "日" every other time.
    cut = first.index(b"worker") + 2 if n % 2 == 0 else first.index("日".encode()) + 1
    os.write(fd, first[:cut])
    time.sleep(1.0)
    os.write(fd, first[cut:] + line(n + 1) + line(n + 2))
    n += 3
    time.sleep(0.5)
"""


def script(text):
    return lambda path, seconds: subprocess.Popen([sys.executable, "-c", text, path, str(seconds)])


class Disk:
    """The log as it is on disk: the bulk written before the program opened it, and the writer's part."""

    def __init__(self, path, bulk_lines):
        self.path = path
        self.bulk_lines = bulk_lines
        self.bulk_bytes = len(record(0)) * bulk_lines

    def tail(self):
        """The writer's complete lines, and what follows the last line break (b"" when none)."""
        with open(self.path, "rb") as f:
            f.seek(self.bulk_bytes)
            data = f.read()
        *complete, unfinished = data.split(b"\n")
        return [c.decode() for c in complete], unfinished.decode(errors="replace")

    def line_count(self):
        return self.bulk_lines + len(self.tail()[0])

    def line(self, number, tail=None):
        """The 1-based line `number` as complete on disk; None for the unfinished one."""
        if number <= self.bulk_lines:
            return record(number - 1).decode().rstrip("\n")
        complete = (tail or self.tail())[0]
        k = number - self.bulk_lines - 1
        return complete[k] if k < len(complete) else None


class Follow:
    """The gestures of one follow run and the checks after each."""

    def __init__(self, test, s, disk):
        self.t, self.s, self.disk = test, s, disk
        self.g = Gestures(test, s)
        self.screen_lines = None

    def line_of_status(self):
        for t in self.g.status():
            m = re.match(r"Ln (\d+), Col", t)
            if m:
                return int(m.group(1))
        self.t.fail(f"no cursor position in the status bar: {self.g.status()}")

    def differences(self):
        """What the screen shows that the disk does not hold: (number, shown, on disk)."""
        shown = self.s.execute(SHOWN)
        tail = self.disk.tail()
        wrong = []
        for number, text, last in shown:
            if number is None:
                wrong.append((None, text, "a line with no number"))
                continue
            on_disk = self.disk.line(number, tail)
            if on_disk == text:
                continue
            # The tab's last line may be one read before the writer finished it, so far as it was
            # read (a character cut in two shows as the replacement character).
            if last:
                whole = on_disk if on_disk is not None else tail[1] if number == self.disk.bulk_lines + len(tail[0]) + 1 else None
                if whole is not None and (whole.startswith(text) or whole.startswith(text.rstrip("\ufffd"))):
                    continue
            wrong.append((number, text, on_disk))
        return wrong, shown

    def check_screen(self, after):
        """Every line on screen as on disk, waiting while the page takes in what it was told of."""
        deadline = time.monotonic() + 60
        while True:
            wrong, shown = self.differences()
            # Nothing on screen yet: the view scrolls to a jump's line when it next measures.
            if shown and not wrong:
                break
            if time.monotonic() > deadline:
                self.t.fail(f"after {after}, lines shown differently from the disk: {wrong[:5]} (on screen: {shown[:3]}…)"
                            if shown else f"after {after}, no line on screen")
            time.sleep(0.2)
        notices = self.s.execute(NOTICES)
        self.t.assertEqual(notices, [], f"after {after}")

    def ctrl_end(self):
        """Ctrl+End reaches at least the lines on disk when pressed; answers the cursor's line."""
        on_disk = self.disk.line_count()
        self.g.focus_text()
        self.s.press((CTRL, END))
        try:
            self.s.wait_for(f"return ({STATUS.replace('return ', '')}).some(t => /^Ln \\d+/.test(t) && "
                            f"Number(t.match(/^Ln (\\d+)/)[1]) >= {on_disk})", timeout=60)
        except AssertionError:
            self.t.fail(f"Ctrl+End did not reach line {on_disk}, on disk when pressed: {self.g.status()}, notices {self.s.execute(NOTICES)}")
        # The jump lands once; the cursor, on the last line, then goes on to each newest line.
        self.settle()
        return self.line_of_status()

    def settle(self):
        self.s.execute_async("const done = arguments[arguments.length - 1];"
                             "requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 50)));")

    def page_up_three(self):
        """Page Up three times from a line above where Ctrl+End left the cursor (on the last line
        it follows the newest); answers the lines moved."""
        self.ctrl_end()
        self.s.press(UP)
        self.settle()
        before = self.line_of_status()
        self.s.press(PAGE_UP, PAGE_UP, PAGE_UP)
        self.settle()
        return before - self.line_of_status()

    def find(self, query):
        self.g.find(query)
        self.s.wait_for(f"{FIND_STATUS}.startsWith('1 / 1')", timeout=120)
        self.t.assertNotIn("changed", self.s.execute(FIND_STATUS), f"Find of {query!r}")
        self.s.wait_for(SELECTED + f" === {query!r}", timeout=60)
        # Escape closes the panel, so that the text has the height Page Up was measured with.
        self.s.press(ESCAPE)
        self.s.wait_for(f"return !document.querySelector({FIND_FIELD!r})")

    def go_to(self, number):
        self.g.go_to(number)
        want = self.disk.line(number)
        self.s.wait_for(f"const r = (() => {{ {CURSOR} }})(); return r[0] === {want!r}", timeout=60)


class FollowingLogs(unittest.TestCase):
    """One run per writer: the log shown as a window, then a minute of gestures while it writes."""

    BULK = 700_000
    SECONDS = 50

    def follow(self, start, newest_query):
        """`start(path, seconds)` starts the writer's process."""
        with program_with("app.log", lambda f: write_records(f, 0, self.BULK)) as (s, path):
            self.assertGreater(os.path.getsize(path), 64 * 1024 * 1024)
            disk = Disk(path, self.BULK)
            run = Follow(self, s, disk)
            s.wait_for(DEGRADED, timeout=120)
            run.g.wait_status(f"of {self.BULK}", timeout=120)
            # A screen, as Page Up moves with no writer.
            screen = run.page_up_three()
            self.assertGreater(screen, 3)

            proc = start(path, self.SECONDS)
            try:
                deadline = time.monotonic() + 60
                while disk.line_count() == self.BULK and time.monotonic() < deadline:
                    time.sleep(0.1)
                cycles = 0
                while proc.poll() is None:
                    cycles += 1
                    moved = run.page_up_three()
                    # A few lines either way: lines the view has not measured since a jump are
                    # estimated, and a page is a height, not a count of lines.
                    self.assertLessEqual(abs(moved - screen), screen // 10,
                                         f"cycle {cycles}: Page Up ×3 moved {moved} lines, three screens are {screen}")
                    run.check_screen("Page Up")
                    run.ctrl_end()
                    run.check_screen("Ctrl+End")
                    run.find("%07d INFO" % (100 + cycles))
                    run.check_screen("Find of an old line")
                    complete = disk.tail()[0]
                    if complete:
                        newest = re.search(newest_query, complete[-1]).group(0)
                        run.find(newest)
                        run.check_screen("Find of the newest line")
                    run.go_to(1_000 * cycles)
                    run.check_screen("Go to Line")
                    run.go_to(disk.line_count())
                    run.check_screen("Go to Line of the last line")
                self.assertEqual(proc.returncode, 0)
                self.assertGreaterEqual(cycles, 2)
                # Once the writer is done, the end is the file's end, line for line.
                run.ctrl_end()
                complete, unfinished = disk.tail()
                # A writer of 8 KiB blocks may stop in the middle of a line, which is a line too.
                self.assertEqual(run.line_of_status(), self.BULK + len(complete) + (1 if unfinished else 0))
                run.check_screen("the writer stopped")
                run.g.shot(f"following-{self.id().split('.')[-1]}.png")
            finally:
                if proc.poll() is None:
                    proc.terminate()
                    proc.wait(10)


class LoggingHandler(FollowingLogs):
    def test_a_python_logger_at_200_lines_a_second(self):
        self.follow(lambda path, seconds: subprocess.Popen(command(path, rate=200, seconds=seconds,
                                                                   message="seq=%010d request served in 12 ms path=/api/orders")),
                    r"seq=\d{10}")


class FastWriter(FollowingLogs):
    def test_5000_lines_a_second_in_8_kib_writes(self):
        self.follow(script(FAST_WRITER), r"seq=\d{10}")


class HalfLines(FollowingLogs):
    def test_half_lines_finished_a_moment_later(self):
        self.follow(script(HALF_WRITER), r"seq=\d{10}")


if __name__ == "__main__":
    unittest.main()
