"""Logs followed for a long time, as the page meets them through the real dispatcher: however
many appends a document takes in, and however fast another program writes, a page that names a
version it was given is served, and every line read is the line on disk."""
import os
import subprocess
import sys
import unittest

from harness import Invoke
from test_growth import LIT, Fixtures, stamp_of


def seq_line(n):
    """Line n (from 0) of the followed logs below: every line of one length, so that a length of
    the file tells how many whole lines it holds."""
    return b"2026-12-17T10:00:00.000 INFO svc=orders seq=%010d request served in %03d ms\n" % (n, n % 997)


SEQ_LENGTH = len(seq_line(0))

# The writer of FastWriter, run as a program of its own: 5,000 lines a second, in writes of
# 8 KiB that cut lines anywhere, as a buffered logger flushes them.
WRITER = r"""
import os, sys, time
path, first, rate, seconds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
fd = os.open(path, os.O_WRONLY | os.O_APPEND)
line = lambda n: b"2026-12-17T10:00:00.000 INFO svc=orders seq=%010d request served in %03d ms\n" % (n, n % 997)
pending, n, start = b"", first, time.monotonic()
while time.monotonic() - start < seconds:
    due = first + int((time.monotonic() - start) * rate)
    while n < due:
        pending += line(n)
        n += 1
    while len(pending) >= 8192:
        os.write(fd, pending[:8192])
        pending = pending[8192:]
    time.sleep(0.002)
os.write(fd, pending)
"""


class ManyGrowths(Fixtures):
    """A log followed for a long time: no count of appends makes the version a tab opened, or any
    since, a change; only a change that is no append is."""

    def test_ten_thousand_growths_then_the_first_version_is_named(self):
        path = self.write("service.log", b"".join(seq_line(n) for n in range(100)))
        with Invoke() as q:
            first = q.ok("open_file", {"path": path})["baseline"]
            lines = 100
            with open(path, "ab") as f:
                for _ in range(10_000):
                    f.write(seq_line(lines))
                    f.flush()
                    lines += 1
                    # Each read takes its append in: the document moves to the grown version. (A
                    # read of the head, as a read at the new end waits on the line seek, some
                    # 15 ms, which would make this test cost minutes.)
                    self.assertEqual(self.lines(q, path, 0, 1), [seq_line(0).decode().rstrip("\n")])
                    if lines % 1000 == 0:
                        self.assertEqual(self.lines(q, path, lines - 2, lines + 1),
                                         [seq_line(n).decode().rstrip("\n") for n in (lines - 2, lines - 1)])
            for n in (3, 99, 5_000, lines - 1):
                found = q.ok("search_file", {"path": path, "query": "seq=%010d " % n, "options": LIT, "startOffset": 0,
                                             "maxMatches": 2, "expectedBaseline": first})["matches"]
                self.assertEqual([m["line"] for m in found], [n])
            self.assertEqual(self.lines(q, path, 0, 3), [seq_line(n).decode().rstrip("\n") for n in range(3)])
            # A save of lines the tab read from the first version, naming that version.
            window = self.lines(q, path, 10, 12)
            saved = q.ok("save_file", {"path": path, "content": "EDITED\n" + window[1],
                                       "window": {"startLine": 10, "endLine": 12, "expectedLines": window},
                                       "expectedBaseline": first})
            self.assertEqual(saved["baseline"]["stamp"], stamp_of(path))
            self.assertEqual(self.lines(q, path, 9, 12), [seq_line(9).decode().rstrip("\n"), "EDITED", window[1]])


class FastWriter(Fixtures):
    """Two windows follow a log that a fast writer appends to: each reads its tail and searches
    from the start, naming the version its page holds. No call fails, no line is wrong."""

    SECONDS = 60
    RATE = 5_000

    def check_lines(self, start, got):
        for i, text in enumerate(got):
            want = seq_line(start + i).decode().rstrip("\n")
            if i == len(got) - 1:
                # The last line of the version read may be one the writer has not finished.
                self.assertTrue(want.startswith(text), (start + i, text))
            else:
                self.assertEqual(text, want, start + i)

    def test_two_windows_under_a_writer_of_5000_lines_a_second(self):
        first_lines = 40_000
        path = self.write("service.log", b"".join(seq_line(n) for n in range(first_lines)))
        with Invoke() as q:
            opened = {w: q.ok("open_file", {"path": path}, window=w)["baseline"] for w in ("main", "second")}
            writer = subprocess.Popen([sys.executable, "-c", WRITER, path, str(first_lines), str(self.RATE), str(self.SECONDS)])
            self.addCleanup(writer.kill)
            calls, heard = 0, 0
            latest = dict(opened)
            while writer.poll() is None:
                # What each page holds: "main" keeps naming the version it opened, "second" the
                # newest its page has heard of.
                for e in q.events[heard:]:
                    if e["event"] == "line-index-progress" and e["payload"].get("grownFrom"):
                        latest["second"] = e["payload"]["baseline"]
                heard = len(q.events)
                whole = os.path.getsize(path) // SEQ_LENGTH
                old = whole // 2
                named = {"main": opened["main"], "second": latest["second"]}
                sent = []
                for w in ("main", "second"):
                    sent.append((w, "tail", whole - 20, q.send("get_line_range", {"path": path, "startLine": whole - 20,
                                                                                   "endLine": whole + 5}, window=w)))
                    sent.append((w, "find", old, q.send("search_file", {"path": path, "query": "seq=%010d " % old, "options": LIT,
                                                                        "startOffset": 0, "maxMatches": 2,
                                                                        "expectedBaseline": named[w]}, window=w)))
                for w, kind, at, rid in sent:
                    result, value = q.answer(rid, timeout=120)
                    calls += 1
                    self.assertEqual(result, "ok", f"{w} {kind} at {at} after {calls} calls: {value}")
                    if kind == "tail":
                        self.assertEqual(value["startLine"], at)
                        self.assertGreaterEqual(len(value["lines"]), 20)
                        self.check_lines(at, value["lines"])
                    else:
                        self.assertEqual([m["line"] for m in value["matches"]], [at], w)
            self.assertEqual(writer.wait(), 0)
            self.assertGreater(calls, 1000)


class FollowedWithNothingRead(Fixtures):
    """Through the headless harness, a file another program changes is heard of with no call made:
    a registered document takes in its growth by itself, a text held whole is told to read what
    was appended, and a rotation is told as such. Releasing the document ends it."""

    def changed(self, q, path, since, pred=lambda e: True, timeout=5):
        """The first "file-changed" of `path` after the first `since` events that `pred` accepts."""
        fresh = lambda e: any(e is later for later in q.events[since:])
        return q.wait_event("file-changed", lambda e: e["payload"]["path"] == path and fresh(e) and pred(e), timeout)

    def test_a_document_grows_and_rotates_by_itself_until_released(self):
        path = self.write("svc.log", b"".join(seq_line(n) for n in range(100)))
        with Invoke() as q:
            opened = q.ok("open_file", {"path": path})
            with open(path, "ab") as f:
                f.write(seq_line(100) + seq_line(101))
            grown = q.wait_event("line-index-complete", lambda e: e["payload"].get("lineCount") == 102, timeout=5)
            self.assertEqual(grown["payload"]["grownFrom"], opened["baseline"]["stamp"])
            self.assertNotIn("error", self.changed(q, path, 0)["payload"])
            self.assertEqual(self.lines(q, path, 100, 102), [seq_line(n).decode().rstrip("\n") for n in (100, 101)])
            # Renamed away and written again under the name: told as a change, with its text.
            before = len(q.events)
            os.rename(path, path + ".1")
            with open(path, "wb") as f:
                f.write(seq_line(0))
            told = self.changed(q, path, before, lambda e: "error" in e["payload"])
            self.assertIn("changed by another program", told["payload"]["error"])
            # Released, the file is no longer watched: later changes are not told.
            q.ok("release_document", {"path": path})
            before = len(q.events)
            with open(path, "ab") as f:
                f.write(seq_line(1))
            with self.assertRaises(Exception):
                self.changed(q, path, before, timeout=1)

    def test_a_text_held_whole_reads_only_what_was_appended(self):
        path = self.write("app.log", "first ü\n".encode())
        with Invoke() as q:
            doc = q.ok("read_document", {"path": path})
            q.ok("watch_file", {"path": path})
            for piece in ("日本 one\n", "two\n"):
                before = len(q.events)
                with open(path, "ab") as f:
                    f.write(piece.encode())
                self.changed(q, path, before)
                got = q.ok("read_appended", {"path": path, "baseline": doc["baseline"]["stamp"], "encoding": "utf-8"})
                self.assertEqual(got["text"], piece)
                self.assertEqual(got["sizeBytes"], os.path.getsize(path))
                doc = got
            # Cut inside a character: nothing yet, and the version stays.
            with open(path, "ab") as f:
                f.write("日".encode()[:2])
            got = q.ok("read_appended", {"path": path, "baseline": doc["baseline"]["stamp"], "encoding": "utf-8"})
            self.assertEqual((got["text"], got["baseline"]["stamp"]), ("", doc["baseline"]["stamp"]))
            # Copied and truncated: a change, not an append.
            with open(path, "r+b") as f:
                f.truncate(0)
            self.assertIn("truncated", q.err("read_appended", {"path": path, "baseline": doc["baseline"]["stamp"], "encoding": "utf-8"}))
            q.ok("unwatch_file", {"path": path})

    def test_appended_lines_unlike_the_texts_own_breaks_are_named(self):
        """A log written on Windows (CRLF) and then by a logger here (LF): the appended LF lines are
        named against the text's CRLF, in read_document's runs, so that the page marks them."""
        import logging
        path = self.write("settings.log", b"".join(b"setting%d = on\r\n" % n for n in range(3)))
        handler = logging.FileHandler(path, mode="a", encoding="utf-8")
        logger = logging.getLogger("quorlix-blackbox-mixed")
        logger.propagate = False
        logger.addHandler(handler)
        try:
            with Invoke() as q:
                doc = q.ok("read_document", {"path": path})
                self.assertEqual((doc["lineEnding"], doc["mixedLineEndings"]), ("CRLF", False))
                q.ok("watch_file", {"path": path})

                def append(write):
                    nonlocal doc
                    before = len(q.events)
                    write()
                    self.changed(q, path, before)
                    got = q.ok("read_appended", {"path": path, "baseline": doc["baseline"]["stamp"], "encoding": "utf-8", "lineEnding": "CRLF"})
                    doc = got
                    return got

                got = append(lambda: [logger.warning("step %d", n) for n in (1, 2)])
                self.assertEqual((got["text"], got.get("otherLineEndings")), ("step 1\nstep 2\n", "0,2L"))
                # CRLF lines again, then one LF line after them; a lone CR is named as one.
                with open(path, "ab") as f:
                    f.write(b"back\r\nagain\r\n")
                got = append(lambda: logger.warning("step 3"))
                self.assertEqual((got["text"], got.get("otherLineEndings")), ("back\nagain\nstep 3\n", "2L"))
                got = append(lambda: open(path, "ab").write(b"old mac\rline\r\n"))
                self.assertEqual((got["text"], got.get("otherLineEndings")), ("old mac\nline\n", "0R"))
                # Breaks all the text's own: nothing named.
                got = append(lambda: open(path, "ab").write(b"same\r\n"))
                self.assertEqual((got["text"], "otherLineEndings" in got), ("same\n", False))
                # Without the text's ending the reply is as it always was; an unknown ending is refused.
                logger.warning("step 4")
                plain = q.ok("read_appended", {"path": path, "baseline": doc["baseline"]["stamp"], "encoding": "utf-8"})
                self.assertEqual((plain["text"], "otherLineEndings" in plain), ("step 4\n", False))
                self.assertIn("unknown line ending", q.err("read_appended", {"path": path, "baseline": doc["baseline"]["stamp"],
                                                                            "encoding": "utf-8", "lineEnding": "NEL"}))
                q.ok("unwatch_file", {"path": path})
        finally:
            logger.removeHandler(handler)
            handler.close()


if __name__ == "__main__":
    unittest.main()
