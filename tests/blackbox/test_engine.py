"""The document engine as the page sees it: open_file, get_line_range, release_document and
read_document through the real dispatcher, with the index events they cause."""
import os
import tempfile
import unittest

from harness import Invoke

MIB = 1024 * 1024
GIB = 1024 * MIB
FULL_LOAD_LIMIT = 64 * MIB
# A request must not hold the main thread for seconds: the trivial request sent behind it must be
# answered (a deadline only a hang reaches). How long it waits is the benchmark's figure
# (bench/engine), never a bound here: a busy machine stretches it while the program is right.


def answer_behind(q, cmd, args):
    """Sends `cmd`, then a trivial request of the main thread behind it, and gives the reply of
    `cmd` once the trivial one was answered too."""
    first = q.send(cmd, args)
    trivial = q.send("detect_language", {"path": "notes.md"})
    q.reply(trivial, timeout=300)
    reply = q.reply(first, timeout=300)
    return reply["ok"] if "ok" in reply else reply


def index_events(q, path=None):
    return [e for e in q.events if e["event"].startswith("line-index-") and (path is None or e["payload"]["path"] == path)]


class Fixtures(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="qx-engine-")
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode())
        return path

    def sparse(self, name, size, head=b""):
        """A file of `size` bytes that costs no disk: `head`, then a hole of zeros."""
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(head)
            f.truncate(size)
        return path

    def big(self, name):
        """2 GiB with 2,001 line feeds up front: the first lines leave the index incomplete,
        and the indexer then works through 20 chunks of about 100 MiB."""
        return self.sparse(name, 2048 * MIB, b"\n" * 2001)


class OpenFile(Fixtures):
    def test_reply_of_a_small_file(self):
        path = self.write("notes.md", "# Title\r\n\r\nText\r\n")
        with Invoke() as q:
            r = q.ok("open_file", {"path": path})
            st = os.stat(path)
            self.assertEqual(r["path"], path)
            self.assertEqual(r["sizeBytes"], 17)
            self.assertEqual((r["encoding"], r["encodingId"], r["hasBom"]), ("UTF-8", "utf-8", False))
            self.assertEqual(r["lineEnding"], "CRLF")
            self.assertEqual((r["lineCount"], r["indexComplete"], r["degraded"], r["lossyDecode"]), (3, True, False, False))
            self.assertEqual(r["mode"], "markdown")
            self.assertIsInstance(r["language"], str)
            self.assertIsInstance(r["languageConfidence"], float)
            self.assertEqual(r["baseline"], {"stamp": f"17:{st.st_mtime_ns // 10**9}.{st.st_mtime_ns % 10**9:09d}:{st.st_ino}",
                                             "lossy": False})
            self.assertEqual(set(r), {"path", "sizeBytes", "encoding", "encodingId", "hasBom", "lineEnding", "lineCount",
                                      "language", "languageConfidence", "mode", "degraded", "indexComplete",
                                      "lossyDecode", "baseline"})

    def test_empty_file(self):
        path = self.write("empty.txt", b"")
        with Invoke() as q:
            r = q.ok("open_file", {"path": path})
            self.assertEqual((r["encoding"], r["lineEnding"], r["lineCount"], r["indexComplete"]), ("UTF-8", "LF", 1, True))
            self.assertEqual(q.ok("get_line_range", {"path": path, "startLine": 0, "endLine": 1})["lines"], [])
            q.close()
            self.assertEqual(index_events(q), [])

    def test_1999_line_feeds_complete_at_once_2000_by_one_event(self):
        small = self.write("1999.txt", b"\n" * 1999)
        large = self.write("2000.txt", b"\n" * 2000)
        with Invoke() as q:
            r = q.ok("open_file", {"path": small})
            self.assertEqual((r["lineCount"], r["indexComplete"]), (1999, True))
            r = q.ok("open_file", {"path": large})
            self.assertEqual((r["lineCount"], r["indexComplete"]), (None, False))
            q.close()
            # Every window hears it; the version named tells which tabs it is for.
            self.assertEqual(index_events(q), [{"event": "line-index-complete", "target": "*",
                                                "payload": {"path": large, "lineCount": 2000, "baseline": r["baseline"]}}])

    def test_progress_percents_are_shortest_single_precision_texts(self):
        line = b"some line of text\n"
        data = (line * (3 * MIB // len(line) + 1))[:3 * MIB]
        path = self.write("three.txt", data)
        with Invoke() as q:
            q.ok("open_file", {"path": path})
            q.close()
            events = index_events(q, path)
            self.assertEqual([e["event"] for e in events], ["line-index-progress"] * 2 + ["line-index-complete"])
            self.assertEqual([repr(e["payload"]["percent"]) for e in events[:2]], ["33.333336", "66.66667"])
            self.assertEqual([e["payload"]["bytesScanned"] for e in events[:2]], [MIB, 2 * MIB])
            self.assertEqual(events[0]["payload"]["totalBytes"], 3 * MIB)
            self.assertEqual(events[0]["payload"]["linesIndexed"], data[:MIB].count(b"\n") + 1)
            self.assertEqual(events[2]["payload"]["lineCount"], data.count(b"\n") + 1)

    def test_degraded_above_64_mib(self):
        at = self.sparse("at.bin", FULL_LOAD_LIMIT)
        above = self.sparse("above.bin", FULL_LOAD_LIMIT + 1)
        with Invoke() as q:
            self.assertFalse(q.ok("open_file", {"path": at})["degraded"])
            self.assertTrue(q.ok("open_file", {"path": above})["degraded"])

    def test_refusals_do_not_block(self):
        fifo = os.path.join(self.dir, "fifo")
        os.mkfifo(fifo)
        with Invoke() as q:
            self.assertEqual(q.err("open_file", {"path": fifo}, timeout=10),
                             f"cannot open {fifo}: it is not a regular file (a pipe, socket or device)")
            self.assertEqual(q.err("open_file", {"path": os.path.join(self.dir, "nope")}), "No such file or directory (os error 2)")
            self.assertEqual(q.err("open_file", {"path": self.dir}), "Is a directory (os error 21)")
            self.assertEqual(q.err("get_line_range", {"path": fifo, "startLine": 0, "endLine": 1}, timeout=10),
                             f"cannot open {fifo}: it is not a regular file (a pipe, socket or device)")

    def test_a_huge_file_without_a_line_feed_opens_at_once(self):
        for size in (8 * GIB, 64 * GIB):
            path = self.sparse(f"nolf-{size}.bin", size)
            with self.subTest(size=size), Invoke() as q:
                r = answer_behind(q, "open_file", {"path": path})
                self.assertEqual((r["sizeBytes"], r["lineCount"], r["indexComplete"], r["degraded"]), (size, None, False, True))
                q.ok("release_document", {"path": path})  # the indexer stops

    def test_an_index_stopped_by_a_truncation_ends_without_a_count(self):
        # The indexer once stopped without a word and the page waited for a count for good.
        path = self.sparse("cut.bin", 64 * GIB, b"\n" * 2001)
        with Invoke() as q:
            opened = q.ok("open_file", {"path": path})
            self.assertEqual(opened["indexComplete"], False)
            os.truncate(path, 0)
            ended = q.wait_event("line-index-complete", lambda e: e["payload"]["path"] == path, timeout=120)
            self.assertEqual(ended["payload"], {"path": path, "lineCount": None, "baseline": opened["baseline"],
                                                "error": f"{path} was truncated by another program while it was open; open it again"})
            q.close(timeout=120)
            self.assertEqual([e["event"] for e in index_events(q, path)][-1], "line-index-complete")
            self.assertEqual([e["event"] for e in index_events(q, path)].count("line-index-complete"), 1)

    def test_reopening_a_path_stops_the_first_indexer(self):
        path = self.big("big.bin")
        with Invoke() as q:
            # Sent together, so the second open follows the first before its first chunk is done.
            first, second = q.send("open_file", {"path": path}), q.send("open_file", {"path": path})
            q.reply(first)
            q.reply(second)
            q.close(timeout=120)
            events = index_events(q, path)
            self.assertEqual([e["event"] for e in events].count("line-index-complete"), 1)
            progress = [e["payload"]["bytesScanned"] for e in events if e["event"] == "line-index-progress"]
            # One indexer's 19 chunks, plus at most the first chunk the cancelled one published.
            self.assertIn(len(progress), (19, 20))


class LineRange(Fixtures):
    def lines(self, q, path, start, end):
        r = q.ok("get_line_range", {"path": path, "startLine": start, "endLine": end})
        self.assertEqual((r["startLine"], r["endLine"]), (start, end))
        return r["lines"]

    def test_edge_cases(self):
        crlf = self.write("crlf.txt", b"a\r\nb\r\n")
        cr_end = self.write("cr_end.txt", b"w\nx\r")
        mac = self.write("mac.txt", b"a\rb\rc\r")
        le = self.write("le.txt", "\ufeffh\u00e9llo\r\nw\u00f6rld\r\nthird".encode("utf-16-le"))
        with Invoke() as q:
            self.assertEqual(q.ok("open_file", {"path": le})["hasBom"], True)
            cases = [
                (crlf, 0, 1, ["a"]), (crlf, 0, 5, ["a", "b"]), (crlf, 2, 3, []), (crlf, 1, 0, []),
                (crlf, 7, 10, []), (cr_end, 1, 2, ["x\r"]), (mac, 0, 5, ["a\rb\rc\r"]),
                (le, 0, 2, ["h\u00e9llo", "w\u00f6rld"]), (le, 2, 3, ["third"]),
            ]
            for path, start, end, expected in cases:
                with self.subTest(path=os.path.basename(path), start=start, end=end):
                    self.assertEqual(self.lines(q, path, start, end), expected)

    def test_unregistered_path_is_indexed_at_once_without_events(self):
        path = self.write("many.txt", "".join(f"line {i}\n" for i in range(10000)))
        with Invoke() as q:
            self.assertEqual(self.lines(q, path, 4998, 5000), ["line 4998", "line 4999"])
            self.assertEqual(self.lines(q, path, 9998, 10005), ["line 9998", "line 9999"])
            q.close()
            self.assertEqual(index_events(q), [])

    def test_a_count_no_file_holds_is_answered_within_the_reply_bounds(self):
        # endLine 2**64 - 1 on files not yet indexed. A reply holds at most 65,536 lines and
        # 16 MiB; when it holds fewer lines than asked for, its endLine says where they end.
        every = 2**64 - 1
        short = self.write("short.txt", "a\nb\nc")
        nolf = self.sparse("nolf.bin", 64 * GIB)
        with Invoke() as q:
            for start, lines in ((0, ["a", "b", "c"]), (1, ["b", "c"]), (5, [])):
                r = q.ok("get_line_range", {"path": short, "startLine": start, "endLine": every})
                self.assertEqual((r["startLine"], r["endLine"], r["lines"]), (start, start + len(lines), lines))
            r = q.ok("get_line_range", {"path": nolf, "startLine": 0, "endLine": every})
            self.assertEqual((r["endLine"], len(r["lines"])), (1, 1))
            self.assertEqual(r["lines"][0], "\0" * (16 * MIB))
        for size in (8 * GIB, 64 * GIB):
            many = self.sparse(f"many-{size}.bin", size, b"\n" * 100_000)
            with self.subTest(size=size), Invoke() as q:
                r = answer_behind(q, "get_line_range", {"path": many, "startLine": 0, "endLine": every})
                self.assertEqual((r["startLine"], r["endLine"], r["lines"]), (0, 65_536, [""] * 65_536))
                r = q.ok("get_line_range", {"path": many, "startLine": 99_990, "endLine": every})
                self.assertEqual((r["endLine"], len(r["lines"])), (100_001, 11))

    def test_a_start_beyond_the_lines_of_a_huge_file_leaves_the_main_thread_free(self):
        # Not indexed yet, the file is counted through to its end to find that it has no line
        # 1000: seconds on gigabytes, which once held the main thread (12-18 s on 64 GiB).
        path = self.sparse("nolf.bin", 8 * GIB, b"\n" * 100)
        with Invoke() as q:
            r = answer_behind(q, "get_line_range", {"path": path, "startLine": 1000, "endLine": 1010})
            self.assertEqual(r, {"startLine": 1000, "endLine": 1010, "lines": []})

    def test_lines_far_beyond_the_index_while_indexing(self):
        data = b"".join(b"%08d\n" % i for i in range(800_000))  # 7.2 MB
        path = self.write("seek.txt", data)
        with Invoke() as q:
            q.ok("open_file", {"path": path})
            self.assertEqual(self.lines(q, path, 799_998, 800_001), ["00799998", "00799999"])
            self.assertEqual(self.lines(q, path, 400_000, 400_001), ["00400000"])

    def test_a_release_stops_later_events_of_its_own_name_only(self):
        path = self.big("big.bin")
        link = os.path.join(self.dir, "link.bin")
        os.symlink(path, link)
        with Invoke() as q:
            # Another name of the file, released, leaves the document of the path as it is.
            q.ok("open_file", {"path": path})
            self.assertIsNone(q.ok("release_document", {"path": link}))
            done = q.wait_event("line-index-complete", lambda e: e["payload"]["path"] == path, timeout=300)
            self.assertEqual(done["payload"]["lineCount"], 2002)
        with Invoke() as q:
            opened = q.send("open_file", {"path": path})
            released = q.send("release_document", {"path": path})
            q.reply(opened)
            self.assertEqual(q.reply(released), {"id": released, "ok": None})
            q.close(timeout=120)
            events = index_events(q, path)
            # Only the event of a chunk published just before the release may still arrive.
            self.assertLessEqual(len(events), 1)
            self.assertTrue(all(e["event"] == "line-index-progress" for e in events))

    def test_release_of_an_unknown_path_is_null(self):
        with Invoke() as q:
            self.assertIsNone(q.ok("release_document", {"path": os.path.join(self.dir, "never")}))

    def test_releasing_5000_documents_holds_up_no_command(self):
        # As the page releases the small files it has read whole: each release costs the same
        # however many documents are open.
        paths = [self.write(f"doc-{i}.txt", f"document {i}\n".encode()) for i in range(5000)]
        with Invoke() as q:
            opened = [q.send("open_file", {"path": p}) for p in paths]
            self.assertEqual([r for r in (q.reply(i, timeout=300) for i in opened) if "ok" not in r], [])
            released = [q.send("release_document", {"path": p}) for p in paths]
            trivial = q.send("detect_language", {"path": "notes.md"})
            q.reply(trivial, timeout=600)
            self.assertEqual([r for r in (q.reply(i) for i in released) if r.get("ok", 0) is not None], [])
            # What each release costs with 5,000 open is engine_bench's release figure.
            # Every name is gone: a range registers the path afresh.
            self.assertEqual(q.ok("get_line_range", {"path": paths[0], "startLine": 0, "endLine": 1})["lines"], ["document 0"])


class RewrittenFile(Fixtures):
    """Another program writes a file again after its document was opened and indexed. The reads
    once gave fragments of the new text under the old line numbers, and the line count of the old
    text; each read now says that the file changed and gives no line."""

    LINES = 1_500_000

    def test_every_read_says_the_file_changed(self):
        old = b"nnnnnnnnn\n" * self.LINES
        same_size = bytearray()
        i = 0
        while len(same_size) < len(old):
            same_size += b"NEW %d %s\n" % (i, b"n" * (i % 13))
            i += 1
        same_size = bytes(same_size[:len(old) - 1]) + b"\n"
        cases = [
            # (name, new text, emptied first, the text of every read)
            ("in place, the same size", same_size, False, "changed"),
            ("emptied, then more text", b"wwwww\n" * (2 * self.LINES), True, "changed"),
            ("emptied, then less text", b"wwwww\n" * (self.LINES // 3), True, "truncated"),
        ]
        reads = [
            ("get_line_range", {"startLine": 1000, "endLine": 1003}),
            ("get_line_range", {"startLine": 1_000_000, "endLine": 1_000_003}),
            ("get_line_range", {"startLine": self.LINES - 1, "endLine": self.LINES + 5}),
            ("search_file", {"query": "nnnnnnnnn", "options": {"isRegex": False, "caseSensitive": True, "wholeWord": False},
                             "startOffset": 0, "maxMatches": 3}),
        ]
        for name, text, empty_first, said in cases:
            with self.subTest(name), Invoke() as q:
                path = self.write("log.txt", old)
                os.utime(path, (1e9, 1e9))  # written long ago, as a log opened later is
                q.ok("open_file", {"path": path})
                done = q.wait_event("line-index-complete", lambda e: e["payload"]["path"] == path)
                self.assertEqual(done["payload"]["lineCount"], self.LINES)
                before = [q.ok(cmd, {"path": path, **args}) for cmd, args in reads]
                self.assertEqual([r.get("lines") for r in before[:3]], [["nnnnnnnnn"] * 3, ["nnnnnnnnn"] * 3, ["nnnnnnnnn"]])
                self.assertEqual(len(before[3]["matches"]), 3)
                with open(path, "r+b") as f:
                    if empty_first:
                        f.truncate(0)
                    f.write(text)
                for cmd, args in reads:
                    with self.subTest(cmd=cmd, args=args):
                        self.assertEqual(q.err(cmd, {"path": path, **args}),
                                         f"{path} was {said} by another program while it was open; open it again")
                # Opened again, the file is the new version.
                q.ok("open_file", {"path": path})
                self.assertEqual(q.ok("get_line_range", {"path": path, "startLine": 0, "endLine": 1})["lines"], [text[:text.index(b"\n")].decode()])


class ReadDocument(Fixtures):
    def test_reply(self):
        path = self.write("mixed.txt", b"a\r\nb\nc")
        with Invoke() as q:
            r = q.ok("read_document", {"path": path})
            st = os.stat(path)
            self.assertEqual(r, {"text": "a\nb\nc", "encoding": "UTF-8", "encodingId": "utf-8", "hasBom": False,
                                 "lineEnding": "LF", "sizeBytes": 6, "lossyDecode": False, "mixedLineEndings": True,
                                 "baseline": {"stamp": f"6:{st.st_mtime_ns // 10**9}.{st.st_mtime_ns % 10**9:09d}:{st.st_ino}",
                                              "lossy": False},
                                 "otherLineEndings": "0C"})
            # One ending throughout: no member naming the others.
            same = q.ok("read_document", {"path": self.write("crlf.txt", b"a\r\nb\r\n")})
            self.assertNotIn("otherLineEndings", same)

    def test_whole_file_encoding_differs_from_the_head_sample(self):
        data = bytearray(b"a" * (200 * 1024))
        data[150 * 1024] = 0xE9
        path = self.write("late.txt", bytes(data))
        with Invoke() as q:
            self.assertEqual(q.ok("open_file", {"path": path})["encoding"], "UTF-8")
            r = q.ok("read_document", {"path": path})
            self.assertEqual((r["encoding"], r["lossyDecode"]), ("Windows-1252", False))

    def test_64_mib_limit(self):
        at = self.write("at.txt", b"a" * FULL_LOAD_LIMIT)
        above = self.sparse("above.bin", FULL_LOAD_LIMIT + 1)
        with Invoke() as q:
            self.assertEqual(q.ok("read_document", {"path": at}, timeout=120)["sizeBytes"], FULL_LOAD_LIMIT)
            self.assertEqual(q.err("read_document", {"path": above}),
                             "file too large to load whole: 67108865 bytes exceeds the 67108864-byte full-load limit")
            self.assertEqual(q.err("read_document", {"path": os.path.join(self.dir, "nope")}),
                             "No such file or directory (os error 2)")


if __name__ == "__main__":
    unittest.main()
