"""Files that change while they are open, as the page meets them through the real dispatcher: a
log another program appends to goes on reading and takes the new lines in; a file rewritten,
truncated or replaced says it changed; a release drops only its own name; a document that keeps
no descriptor never answers bytes it cannot check; a save never replaces a pipe."""
import logging
import logging.handlers
import os
import resource
import shutil
import stat
import tempfile
import unittest

from harness import Invoke

MIB = 1024 * 1024
LIT = {"isRegex": False, "caseSensitive": True, "wholeWord": False}


def log_lines(first, count, tag=b"INFO"):
    return b"".join(b"2026-12-15T10:%06d %s [worker-%d] request %d served in %d ms\n" % (i, tag, i % 8, i, i % 997)
                    for i in range(first, first + count))


def stamp_of(path):
    st = os.stat(path)
    return f"{st.st_size}:{st.st_mtime_ns // 10**9}.{st.st_mtime_ns % 10**9:09d}:{st.st_ino}"


def changed(path):
    return f"{path} was changed by another program while it was open; open it again"


def truncated(path):
    return f"{path} was truncated by another program while it was open; open it again"


class Fixtures(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="qx-growth-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def write(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        os.utime(path, (1e9, 1e9))  # written long ago, as a log opened later is
        return path

    def lines(self, q, path, start, end, window=None):
        return q.ok("get_line_range", {"path": path, "startLine": start, "endLine": end}, window=window)["lines"]


class GrowingLog(Fixtures):
    """A service writes a log while it is open: every read of the old lines goes on, and the new
    lines are reached through the index events the page already handles."""

    def follow(self, lines, windowed):
        text = log_lines(0, lines)
        path = self.write("service.log", text)
        with Invoke() as q:
            opened = q.ok("open_file", {"path": path})
            self.assertEqual(opened["degraded"], windowed)
            if not opened["indexComplete"]:
                done = q.wait_event("line-index-complete", lambda e: e["payload"]["path"] == path, timeout=300)
                self.assertEqual(done["payload"]["lineCount"], lines)
            old_baseline = opened["baseline"]["stamp"]
            old = [self.lines(q, path, at, at + 3) for at in (0, lines // 2, lines - 3)]
            with open(path, "ab") as f:
                f.write(log_lines(lines, 3000, b"APPENDED"))
            # The old lines read as before, start, middle and end.
            self.assertEqual([self.lines(q, path, at, at + 3) for at in (0, lines // 2, lines - 3)], old)
            first = q.wait_event("line-index-progress", lambda e: e["payload"].get("grownFrom") == old_baseline)
            done = q.wait_event("line-index-complete", lambda e: e["payload"].get("grownFrom") == old_baseline, timeout=300)
            payload = done["payload"]
            self.assertEqual(payload["lineCount"], lines + 3000)
            self.assertEqual(payload["sizeBytes"], os.path.getsize(path))
            self.assertEqual(payload["baseline"], {"stamp": stamp_of(path), "lossy": False, "chain": old_baseline})
            # The old lines and the start of the first appended one, carried over.
            self.assertEqual(first["payload"]["linesIndexed"], lines + 1)
            # The new lines, and the old ones around them.
            got = self.lines(q, path, lines - 1, lines + 3000 + 5)
            self.assertEqual(got, [l.decode() for l in (log_lines(lines - 1, 1) + log_lines(lines, 3000, b"APPENDED")).splitlines()])
            found = q.ok("search_file", {"path": path, "query": "request %d served" % (lines + 2999), "options": LIT,
                                         "startOffset": 0, "maxMatches": 5})["matches"]
            self.assertEqual([m["line"] for m in found], [lines + 2999])
            # A window save that names the version before the append, or the one after it.
            for baseline in (old_baseline, payload["baseline"]["stamp"]):
                window = self.lines(q, path, 10, 12)
                saved = q.ok("save_file", {"path": path, "content": "\n".join(window),
                                           "window": {"startLine": 10, "endLine": 12, "expectedLines": window},
                                           "expectedBaseline": {"stamp": baseline, "lossy": False}})
                self.assertEqual(saved["baseline"]["stamp"], stamp_of(path))
            # Appended again, the same way on.
            with open(path, "ab") as f:
                f.write(b"one more line\n")
            self.assertEqual(self.lines(q, path, lines + 3000, lines + 3002), ["one more line"])

    def test_a_log_over_64_mib(self):
        self.follow(1_100_000, True)

    def test_a_log_of_a_few_mib(self):
        self.follow(40_000, False)

    def test_a_line_being_written_goes_on_in_the_appended_bytes(self):
        kanji = "日".encode()
        # The writer's half line, cut between words or, in a log past the 64 KiB the encoding is
        # guessed from, inside a character; then the rest.
        for name, head, first, rest, cut, whole in (
            ("words", b"", b"one\ntwo\nthr", b"ee\nfour\n", "thr", "three"),
            ("a character", log_lines(0, 2_000), b"one\ntwo\nuser=" + kanji[:1], kanji[1:] + b"\nfour\n", "user=\ufffd", "user=日"),
        ):
            with self.subTest(name):
                path = self.write(f"partial-{len(head)}.log", head + first)
                n = head.count(b"\n")
                with Invoke() as q:
                    q.ok("open_file", {"path": path})
                    self.assertEqual(self.lines(q, path, n, n + 5), ["one", "two", cut])
                    with open(path, "ab") as f:
                        f.write(rest)
                    self.assertEqual(self.lines(q, path, n + 2, n + 5), [whole, "four"])
                    self.assertEqual(self.lines(q, path, n, n + 5), ["one", "two", whole, "four"])
                    done = q.wait_event("line-index-complete", lambda e: "grownFrom" in e["payload"])
                    self.assertEqual(done["payload"]["lineCount"], n + 4)

    def test_a_change_that_also_grew_stays_a_change(self):
        text = log_lines(0, 40_000)
        end = len(text)

        def rewrite_end_then_append(p):
            with open(p, "r+b") as f:
                f.seek(end - 3)
                f.write(b"X\n\n")
            with open(p, "ab") as f:
                f.write(b"more\n")

        def rotate(p):
            with open(p, "r+b") as f:
                f.truncate(0)
                f.write(log_lines(0, 50_000, b"ROTATED"))

        def same_size(p):
            with open(p, "r+b") as f:
                f.write(text.replace(b"INFO", b"WARN"))

        def shrink(p):
            os.truncate(p, end // 2)

        def replace(p):
            os.rename(self.write("other.log", text + b"more\n"), p)

        cases = [("old end rewritten, then appended", rewrite_end_then_append, changed),
                 ("emptied and written longer", rotate, changed),
                 ("rewritten at the same size", same_size, changed),
                 ("truncated", shrink, truncated)]
        for name, change, said in cases:
            with self.subTest(name), Invoke() as q:
                path = self.write("log.txt", text)
                q.ok("open_file", {"path": path})
                change(path)
                self.assertEqual(q.err("get_line_range", {"path": path, "startLine": 0, "endLine": 3}), said(path))
                self.assertEqual(q.err("search_file", {"path": path, "query": "served", "options": LIT, "startOffset": 0,
                                                       "maxMatches": 3}), said(path))
                # Opened again, the file reads as it is on disk.
                q.ok("open_file", {"path": path})
                with open(path, "rb") as f:
                    self.assertEqual(self.lines(q, path, 0, 1), [f.readline().rstrip(b"\n").decode()])
        # Replaced by another file (a rotation, another program's save): the name no longer shows
        # the version held, so reads and searches say it changed, and opening again reads the new one.
        with Invoke() as q:
            path = self.write("log.txt", text)
            q.ok("open_file", {"path": path})
            replace(path)
            self.assertEqual(q.err("get_line_range", {"path": path, "startLine": 39_999, "endLine": 40_001}), changed(path))
            self.assertEqual(q.err("search_file", {"path": path, "query": "served", "options": LIT, "startOffset": 0,
                                                   "maxMatches": 3}), changed(path))
            q.ok("open_file", {"path": path})
            self.assertEqual(self.lines(q, path, 40_000, 40_001), ["more"])


class FindOnAWholeText(Fixtures):
    """The page holds a small file whole and has released its document: a search that names the
    version the page holds never answers matches of another one, and a log that only grew is
    searched in the bytes the page holds."""

    TEXT = log_lines(0, 50_000, b"DEBUG")

    def search_args(self, path, baseline, query, max_matches=200):
        return {"path": path, "query": query, "options": LIT, "startOffset": 0, "maxMatches": max_matches,
                "expectedBaseline": baseline}

    def test_a_search_for_a_version_the_file_no_longer_is(self):
        text = self.TEXT

        def write_into(p, data, mode="r+b", at=0):
            with open(p, mode) as f:
                if mode != "ab":
                    f.seek(at)
                f.write(data)

        def rotate_past_the_old_end(p):
            write_into(p, log_lines(0, 60_000, b"ROTATE"), "wb")

        def edit_then_append(p):
            write_into(p, b"TRACE", at=len(text) - 40)
            write_into(p, b"more\n", "ab")

        cases = [
            ("rewritten in place", lambda p: write_into(p, text.replace(b"DEBUG", b"TRACE")), changed),
            ("rotated", lambda p: write_into(p, log_lines(0, 50, b"ROTATED"), "wb"), truncated),
            ("rotated and written past the old end", rotate_past_the_old_end, changed),
            ("its last line edited, then appended to", edit_then_append, changed),
        ]
        for name, change, said in cases:
            with self.subTest(name), Invoke() as q:
                path = self.write("app.log", text)
                read = q.ok("read_document", {"path": path})
                change(path)
                self.assertEqual(q.err("search_file", self.search_args(path, read["baseline"], "TRACE")), said(path))
                # The version it holds is searched as ever.
                with open(path, "wb") as f:
                    f.write(text)
                baseline = q.ok("read_document", {"path": path})["baseline"]
                reply = q.ok("search_file", self.search_args(path, baseline, "DEBUG"))
                self.assertEqual(len(reply["matches"]), 200)
                self.assertNotIn("grown", reply)

    def test_a_log_that_only_grew(self):
        text = self.TEXT
        with Invoke() as q:
            path = self.write("app.log", text)
            baseline = q.ok("read_document", {"path": path})["baseline"]
            last = text.rstrip(b"\n").rsplit(b"\n", 1)[1].decode()
            for appended in range(1, 4):
                # A service writing a line at a time, the last one in two writes.
                with open(path, "ab") as f:
                    f.write(log_lines(50_000 + appended * 10, 10, b"TRACE") + b"2026 half a li")
                with open(path, "ab") as f:
                    f.write(b"ne DEBUG\n")
                # The bytes the tab holds are searched, up to its old last line, and the reply
                # says the file grew; matches in the appended lines need a Reload.
                reply = q.ok("search_file", self.search_args(path, baseline, last))
                self.assertTrue(reply["grown"])
                self.assertEqual([m["line"] for m in reply["matches"]], [49_999])
                self.assertEqual(q.ok("search_file", self.search_args(path, baseline, "TRACE"))["matches"], [])
                everything = q.ok("search_file", self.search_args(path, baseline, "DEBUG", max_matches=60_000))
                self.assertEqual(len(everything["matches"]), 50_000)
                self.assertLessEqual(everything["matches"][-1]["end"], len(text))
            # Reloaded, the grown file is the version held, and is searched whole.
            baseline = q.ok("read_document", {"path": path})["baseline"]
            reply = q.ok("search_file", self.search_args(path, baseline, "TRACE"))
            self.assertEqual(len(reply["matches"]), 30)
            self.assertNotIn("grown", reply)

    def test_a_save_of_a_log_another_program_still_writes(self):
        # Saving over a log that grew would replace it while its writer goes on writing into the
        # old file: the refusal says so with its own code; any other change keeps its own.
        text = self.TEXT
        cases = [("appended", "ab", b"2026 one more line\nhalf a li", "GROWN_ON_DISK: "),
                 ("rotated and written past the old end", "wb", log_lines(0, 60_000, b"ROTATE"), "CHANGED_ON_DISK: ")]
        for name, mode, data, code in cases:
            with self.subTest(name), Invoke() as q:
                path = self.write("app.log", text)
                read = q.ok("read_document", {"path": path})
                with open(path, mode) as f:
                    f.write(data)
                with open(path, "rb") as f:
                    on_disk = f.read()
                refused = q.err("save_file", {"path": path, "content": "edited\n", "expectedBaseline": read["baseline"]})
                self.assertTrue(refused.startswith(code), refused)
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), on_disk)
                if code == "GROWN_ON_DISK: ":
                    self.assertIn("another program is still writing to", refused)

    def watched_logger(self, path, name):
        """A service's logger writing to `path` as logging.handlers.WatchedFileHandler does: it opens
        the path again when it names another file, as after a save that replaced it."""
        handler = logging.handlers.WatchedFileHandler(path)
        handler.setFormatter(logging.Formatter("%(asctime)s %(levelname)s [%(name)s] %(message)s"))
        logger = logging.getLogger(name)
        logger.propagate = False
        logger.setLevel(logging.INFO)
        logger.addHandler(handler)
        self.addCleanup(handler.close)
        self.addCleanup(logger.removeHandler, handler)
        return logger

    def test_a_log_this_program_saved_then_appended_to(self):
        # The version a save wrote is the one the tab holds from then on: a logger that goes on
        # writing to the saved file (a WatchedFileHandler opens its path again once it names a
        # new file) is met as an append by the next search and save, after every save; a rewrite
        # after the save stays a change. A window's save takes such lines in as before.
        def rewrite(path, logger):
            with open(path, "r+b") as f:
                f.write(b"ROTATED")

        def log(path, logger):
            for n in range(3):
                logger.info("request %d served in %d ms", n, 10 + n)

        cases = [("appended by the logger", log, "GROWN_ON_DISK: "), ("rewritten", rewrite, "CHANGED_ON_DISK: ")]
        for name, change, code in cases:
            with self.subTest(name), Invoke() as q:
                path = self.write("app.log", self.TEXT)
                logger = self.watched_logger(path, f"svc-{name}")
                baseline = q.ok("read_document", {"path": path})["baseline"]
                for save in range(2):
                    # The second save is the question's Overwrite, after the writer went on.
                    content = f"NOTE {save}\n" + self.TEXT.decode()
                    saved = q.ok("save_file", {"path": path, "content": content, "expectedBaseline": baseline,
                                               "options": {"overwrite": save > 0}})
                    baseline = saved["baseline"]
                    change(path, logger)
                    with open(path, "rb") as f:
                        on_disk = f.read()
                    self.assertEqual(on_disk.startswith(content.encode()), code == "GROWN_ON_DISK: ")
                    searched = q.call("search_file", self.search_args(path, baseline, f"NOTE {save}"))
                    refused = q.err("save_file", {"path": path, "content": "edited\n", "expectedBaseline": baseline})
                    self.assertTrue(refused.startswith(code), (save, refused))
                    with open(path, "rb") as f:
                        self.assertEqual(f.read(), on_disk)
                    if code == "GROWN_ON_DISK: ":
                        self.assertEqual(searched[0], "ok", searched)
                        self.assertTrue(searched[1]["grown"])
                        self.assertEqual([m["line"] for m in searched[1]["matches"]], [0])
                    else:
                        self.assertEqual(searched, ("err", changed(path)))

        with self.subTest("a window"), Invoke() as q:
            path = self.write("app.log", self.TEXT)
            logger = self.watched_logger(path, "svc-window")
            baseline = q.ok("open_file", {"path": path})["baseline"]
            expected = self.lines(q, path, 0, 10)
            for save in range(2):
                content = "\n".join([f"NOTE {save}"] + expected[1:])
                saved = q.ok("save_file", {"path": path, "content": content, "expectedBaseline": baseline,
                                           "window": {"startLine": 0, "endLine": 10, "expectedLines": expected}})
                baseline, expected = saved["baseline"], saved["window"]["regionLines"]
                log(path, logger)
                with open(path, "rb") as f:
                    tail = f.read().rstrip(b"\n").rsplit(b"\n", 3)[1:]
                self.assertTrue(q.ok("search_file", self.search_args(path, baseline, f"NOTE {save}"))["matches"])
            # Its lines, the appended ones last, as the file holds them.
            self.assertEqual(self.lines(q, path, 50_003, 50_006),
                             [t.decode() for t in tail])

    def test_a_version_this_run_did_not_read(self):
        # A tab restored from an earlier run holds a stamp this run never read: its samples are
        # not known, so an append to it cannot be told from a rewrite.
        text = self.TEXT
        with Invoke() as q:
            path = self.write("app.log", text)
            held = {"stamp": stamp_of(path), "lossy": False}
            with open(path, "ab") as f:
                f.write(b"more\n")
            self.assertEqual(q.err("search_file", self.search_args(path, held, "DEBUG")), changed(path))
            # Another path's reading of the same stamp is not this path's.
            other = os.path.join(self.dir, "other.log")
            os.link(path, other)
            baseline = q.ok("read_document", {"path": other})["baseline"]
            with open(path, "ab") as f:
                f.write(b"again\n")
            self.assertEqual(q.err("search_file", self.search_args(path, baseline, "DEBUG")), changed(path))
            self.assertTrue(q.ok("search_file", self.search_args(other, baseline, "DEBUG"))["grown"])


class Release(Fixtures):
    """Releasing one name of a file drops only that name's document, and only for the window
    that releases it."""

    def rewrite_shifted(self, path):
        with open(path, "r+b") as f:
            old = f.read()
            f.seek(0)
            f.write(b"INSERTED\n" + old)

    def test_another_name_released(self):
        text = b"".join(b"X%07d line\n" % i for i in range(40_000))
        variants = {
            "a symbolic link": lambda d, f: (os.symlink(f, os.path.join(d, "link.txt")), os.path.join(d, "link.txt"))[1],
            "dir/./f.txt": lambda d, f: (os.mkdir(os.path.join(d, "dir")), os.rename(f, os.path.join(d, "dir", "f.txt")),
                                        os.path.join(d, "dir", ".", "f.txt"))[2],
        }
        for name, other in variants.items():
            with self.subTest(name), Invoke() as q:
                sub = tempfile.mkdtemp(dir=self.dir)
                path = os.path.join(sub, "f.txt")
                with open(path, "wb") as f:
                    f.write(text)
                os.utime(path, (1e9, 1e9))
                second = other(sub, path)
                if name == "dir/./f.txt":
                    path = os.path.join(sub, "dir", "f.txt")
                q.ok("open_file", {"path": path})
                q.ok("open_file", {"path": second})
                self.rewrite_shifted(path)
                self.assertEqual(q.err("get_line_range", {"path": path, "startLine": 0, "endLine": 2}), changed(path))
                q.ok("release_document", {"path": second})
                self.assertEqual(q.err("get_line_range", {"path": path, "startLine": 0, "endLine": 2}), changed(path))

    def test_a_second_window_released(self):
        path = self.write("f.txt", b"".join(b"X%07d line\n" % i for i in range(40_000)))
        with Invoke() as q:
            q.ok("open_file", {"path": path}, window="main")
            q.ok("open_file", {"path": path}, window="second")
            self.rewrite_shifted(path)
            q.ok("release_document", {"path": path}, window="second")
            self.assertEqual(q.err("get_line_range", {"path": path, "startLine": 0, "endLine": 2}, window="main"), changed(path))
            # The last window's release drops it: a range then reads the file afresh.
            q.ok("release_document", {"path": path}, window="main")
            self.assertEqual(self.lines(q, path, 0, 2), ["INSERTED", "X0000000 line"])

    def test_a_file_renamed_over_a_released_path(self):
        f = self.write("f.txt", b"f line\n" * 10)
        g = self.write("g.txt", b"g line\n" * 10)
        with Invoke() as q:
            q.ok("open_file", {"path": f})
            q.ok("open_file", {"path": g})
            os.rename(g, f)
            q.ok("release_document", {"path": f})
            self.assertEqual(self.lines(q, g, 0, 2), ["g line", "g line"])


class AppendChains(Fixtures):
    """The events of a growth name the version its appends started from, and stay the same over
    every later growth: two growths taken close together on two threads may be told in either
    order, and the page takes the newest of one chain of appends, never another file's."""

    def grow(self, q, path, window, lines):
        """Appends a line to a file of `lines` lines and reads it: the read takes the growth in."""
        with open(path, "ab") as f:
            f.write(b"appended %d\n" % lines)
        self.assertEqual(self.lines(q, path, lines, lines + 5, window=window), ["appended %d" % lines])
        done = q.wait_event("line-index-complete", lambda e: e["payload"].get("sizeBytes") == os.path.getsize(path))
        return done["payload"]

    def test_every_growth_names_the_first_version_and_an_open_of_the_same_version_goes_on_with_it(self):
        with Invoke() as q:
            path = self.write("service.log", log_lines(0, 40_000))
            first = q.ok("open_file", {"path": path}, window="main")["baseline"]
            self.assertNotIn("chain", first)
            sizes = []
            for lines in range(40_000, 40_003):
                payload = self.grow(q, path, "main", lines)
                self.assertEqual(payload["lineCount"], lines + 1)
                self.assertEqual(payload["baseline"], {"stamp": stamp_of(path), "lossy": False, "chain": first["stamp"]})
                sizes.append(payload["sizeBytes"])
            # Every event of the growths, the ones sent at once and the indexers', of the one chain.
            grown = [e["payload"] for e in q.events if e["event"].startswith("line-index-") and "grownFrom" in e["payload"]]
            self.assertEqual({p["baseline"]["chain"] for p in grown}, {first["stamp"]})
            self.assertEqual(sorted({p["sizeBytes"] for p in grown}), sizes)
            # Another window opens the version the document grew to: it reads the same document,
            # and hears which appends its version is of.
            second = q.ok("open_file", {"path": path}, window="second")["baseline"]
            self.assertEqual(second, {"stamp": stamp_of(path), "lossy": False, "chain": first["stamp"]})
            payload = self.grow(q, path, "second", 40_003)
            self.assertEqual((payload["lineCount"], payload["baseline"]["chain"]), (40_004, first["stamp"]))
            # A file written anew under the name starts a chain of its own.
            os.rename(self.write("new.log", log_lines(0, 100)), path)
            third = q.ok("open_file", {"path": path}, window="third")["baseline"]
            self.assertNotIn("chain", third)
            payload = self.grow(q, path, "third", 100)
            self.assertEqual((payload["lineCount"], payload["baseline"]["chain"]), (101, third["stamp"]))


class TwoWindows(Fixtures):
    """Two windows of one path, the file changed between their opens: each window reads the
    version it opened, and releases stay its own."""

    def open_in_two_windows(self, q, path, change):
        first = q.ok("open_file", {"path": path}, window="main")["baseline"]
        change(path)
        second = q.ok("open_file", {"path": path}, window="second")["baseline"]
        return first, second

    def search(self, q, path, query, window, baseline):
        return q.call("search_file", {"path": path, "query": query, "options": LIT, "startOffset": 0, "maxMatches": 3,
                                      "expectedBaseline": baseline}, window=window)

    def test_rewritten_between_the_opens(self):
        text = b"".join(b"X%07d line\n" % i for i in range(40_000))

        def shifted(p):
            with open(p, "r+b") as f:
                f.write(b"INSERTED\n" + text)

        def replaced(p):
            os.rename(self.write("other.txt", b"INSERTED\n" + text), p)

        def truncated_and_written(p):
            with open(p, "wb") as f:
                f.write(b"INSERTED\n" + text[:1000])

        cases = [("rewritten in place", shifted, changed), ("replaced", replaced, changed),
                 ("truncated and written again", truncated_and_written, truncated)]
        for name, change, said in cases:
            for first_released in ("main", "second"):
                with self.subTest(name, first_released=first_released), Invoke() as q:
                    path = self.write("f.txt", text)
                    old, new = self.open_in_two_windows(q, path, change)
                    # Twice: a read of the new version in between leaves the old window's as it was.
                    for _ in range(2):
                        self.assertEqual(q.err("get_line_range", {"path": path, "startLine": 0, "endLine": 2}, window="main"),
                                         said(path))
                        self.assertEqual(self.lines(q, path, 0, 2, window="second"), ["INSERTED", "X0000000 line"])
                    self.assertEqual(self.search(q, path, "INSERTED", "main", old), ("err", said(path)))
                    kind, found = self.search(q, path, "INSERTED", "second", new)
                    self.assertEqual((kind, [m["line"] for m in found["matches"]]), ("ok", [0]))
                    # One window's release leaves the other's version as it was.
                    q.ok("release_document", {"path": path}, window=first_released)
                    if first_released == "main":
                        self.assertEqual(self.lines(q, path, 0, 2, window="second"), ["INSERTED", "X0000000 line"])
                    else:
                        self.assertEqual(q.err("get_line_range", {"path": path, "startLine": 0, "endLine": 2}, window="main"),
                                         said(path))
                        # Opened again, the old window reads the file as it is.
                        q.ok("open_file", {"path": path}, window="main")
                        self.assertEqual(self.lines(q, path, 0, 2, window="main"), ["INSERTED", "X0000000 line"])

    def test_each_open_s_index_events_name_its_version(self):
        # Every window hears every index event: the version named tells the page which tabs a
        # count is for, as the old window's tab must not take the new version's.
        text = b"".join(b"X%07d line\n" % i for i in range(40_000))
        with Invoke() as q:
            path = self.write("f.txt", text)

            def shifted(p):
                with open(p, "r+b") as f:
                    f.write(b"INSERTED\n" + text)

            old, new = self.open_in_two_windows(q, path, shifted)
            done = q.wait_event("line-index-complete", lambda e: e["payload"].get("baseline") == new)
            self.assertEqual(done["payload"]["lineCount"], 40_001)
            names = {e["event"]: set() for e in q.events if e["event"].startswith("line-index-")}
            for e in q.events:
                if e["event"].startswith("line-index-"):
                    names[e["event"]].add(e["payload"]["baseline"]["stamp"])
            self.assertEqual(names["line-index-complete"] - {old["stamp"]}, {new["stamp"]})
            self.assertLessEqual(names.get("line-index-progress", set()), {old["stamp"], new["stamp"]})

    def test_appended_between_the_opens(self):
        lines = 40_000
        for first_released in ("main", "second"):
            with self.subTest(first_released=first_released), Invoke() as q:
                path = self.write("service.log", log_lines(0, lines))

                def append(p):
                    with open(p, "ab") as f:
                        f.write(log_lines(lines, 500, b"APPENDED"))

                old, new = self.open_in_two_windows(q, path, append)
                appended = [l.decode() for l in log_lines(lines, 2, b"APPENDED").splitlines()]
                self.assertEqual(self.lines(q, path, lines, lines + 2, window="second"), appended)
                # The first window's version grows into the second's: its page hears of it by the
                # stamp it holds, and its lines, new and old, read.
                self.assertEqual(self.lines(q, path, lines, lines + 2, window="main"), appended)
                done = q.wait_event("line-index-complete", lambda e: e["payload"].get("grownFrom") == old["stamp"])
                # Of the appends that started at the version it opened.
                self.assertEqual((done["payload"]["lineCount"], done["payload"]["baseline"]), (lines + 500, {**new, "chain": old["stamp"]}))
                self.assertEqual(self.lines(q, path, 0, 1, window="main"), [log_lines(0, 1).decode().rstrip("\n")])
                for window, baseline in (("main", old), ("second", new)):
                    kind, found = self.search(q, path, "request %d served" % (lines + 499), window, baseline)
                    self.assertEqual((kind, [m["line"] for m in found["matches"]]), ("ok", [lines + 499]))
                # A window save from the first window that names the version it opened; both
                # windows then read what it saved.
                window = self.lines(q, path, 10, 12, window="main")
                saved = q.ok("save_file", {"path": path, "content": "EDITED\n" + window[1],
                                           "window": {"startLine": 10, "endLine": 12, "expectedLines": window},
                                           "expectedBaseline": old}, window="main")
                self.assertEqual(saved["baseline"]["stamp"], stamp_of(path))
                for w in ("main", "second"):
                    self.assertEqual(self.lines(q, path, 10, 12, window=w), ["EDITED", window[1]])
                q.ok("release_document", {"path": path}, window=first_released)
                other = "second" if first_released == "main" else "main"
                self.assertEqual(self.lines(q, path, lines + 499, lines + 501, window=other),
                                 [log_lines(lines + 499, 1, b"APPENDED").decode().rstrip("\n")])
                q.ok("release_document", {"path": path}, window=other)


class WithoutADescriptor(Fixtures):
    """What a document that reads through its path (no descriptor of its own) may answer."""

    def test_moved_then_truncated_or_rewritten(self):
        text = b"".join(b"X%07d abcdefghijabcdefghijabcdefghij\n" % i for i in range(1500))

        def truncate(p):
            os.truncate(p, 10_000)

        def rewrite(p):
            with open(p, "r+b") as f:
                f.write(text.replace(b"abcdefghij", b"ABCDEFGHIJ"))

        for name, change, said in (("truncated", truncate, truncated), ("rewritten at the same size", rewrite, changed)):
            with self.subTest(name), Invoke() as q:
                a = self.write("a.txt", text)
                q.ok("open_file", {"path": a})
                b = os.path.join(self.dir, "b.txt")
                os.rename(a, b)
                change(b)
                self.assertEqual(q.err("get_line_range", {"path": a, "startLine": 248, "endLine": 252}), said(a))
                self.assertEqual(q.err("search_file", {"path": a, "query": "ABCDEFGHIJ", "options": LIT, "startOffset": 0,
                                                       "maxMatches": 3}), said(a))
                os.unlink(b)

    def test_a_document_opened_after_the_budget_is_spent(self):
        # Under a limit of 300 descriptors the documents keep at most 150; the large file opened
        # after them reads through its path. Each of the others is counted in the background.
        small = [self.write(f"s{i}.txt", b"small\n" * 2100) for i in range(160)]
        text = b"".join(b"X%07d abcdefghij\n" % i for i in range(1_100_000))
        big = self.write("big.txt", text)

        def low_limit():
            resource.setrlimit(resource.RLIMIT_NOFILE, (300, 300))

        import subprocess
        real_popen = subprocess.Popen

        def popen(*args, **kwargs):
            kwargs["preexec_fn"] = low_limit
            return real_popen(*args, **kwargs)

        subprocess.Popen = popen
        try:
            q = Invoke()
        finally:
            subprocess.Popen = real_popen
        with q:
            for path in small:
                q.ok("open_file", {"path": path})
            q.ok("open_file", {"path": big})
            moved = os.path.join(self.dir, "moved.txt")
            os.rename(big, moved)
            # The same size in lines of other lengths: fragments under the old line numbers, and
            # another count, were it read unchecked.
            other = b"".join(b"Y%d\n" % i for i in range(len(text) // 6))[:len(text) - 1] + b"\n"
            with open(moved, "r+b") as f:
                f.write(other)
            done = q.wait_event("line-index-complete", lambda e: e["payload"]["path"] == big, timeout=300)
            self.assertIn(done["payload"]["lineCount"], (None, 1_100_000))
            self.assertEqual(q.err("get_line_range", {"path": big, "startLine": 500_000, "endLine": 500_002}), changed(big))


class SaveToAPipe(Fixtures):
    def test_a_pipe_is_refused_and_left_as_it_is(self):
        fifo = os.path.join(self.dir, "pipe")
        os.mkfifo(fifo)
        with Invoke() as q:
            self.assertEqual(q.err("save_file", {"path": fifo, "content": "text\n"}), f"couldn't write {fifo}: not a regular file")
        self.assertTrue(stat.S_ISFIFO(os.stat(fifo).st_mode))


if __name__ == "__main__":
    unittest.main()
