"""A line longer than one get_line_range reply holds (16 MiB): the reply says that it shows the
line in part, and a window save of that part keeps the unseen rest of the line on disk."""
import os
import tempfile
import unittest

from harness import Invoke
from long_lines import JSON_BLOCK, JSON_REPEAT, MIB, digest, write_repeated

SHOWN = 16 * MIB


class Folder:
    def __init__(self, test):
        tmp = tempfile.TemporaryDirectory(prefix="qx-long-")
        test.addCleanup(tmp.cleanup)
        self.path = tmp.name

    def write(self, name, *pieces, repeat=1):
        """pieces[0] + pieces[1] * repeat + pieces[2], written a block at a time."""
        head, block, tail = pieces
        return write_repeated(os.path.join(self.path, name), head, block, tail, repeat)


class MinifiedJson(unittest.TestCase):
    # About 200 MB of one line, as a minifier writes JSON: every reply can hold only its start.
    BLOCK = JSON_BLOCK
    REPEAT = JSON_REPEAT

    def test_an_edit_at_the_start_keeps_the_rest_of_the_line(self):
        d = Folder(self)
        p = d.write("min.json", b"[", self.BLOCK, b"{}]\n", repeat=self.REPEAT)
        size = os.path.getsize(p)
        original = digest(p, 0)
        with Invoke() as q:
            opened = q.ok("open_file", {"path": p}, timeout=60)
            self.assertTrue(opened["degraded"])
            r = q.ok("get_line_range", {"path": p, "startLine": 0, "endLine": 500}, timeout=60)
            self.assertEqual(list(r), ["startLine", "endLine", "lines", "lastLineShownBytes"])
            self.assertEqual((r["startLine"], r["endLine"], len(r["lines"])), (0, 1, 1))
            shown = r["lines"][0]
            # Cut at 16 MiB, backed off to a whole character of UTF-8.
            self.assertLessEqual(r["lastLineShownBytes"], SHOWN)
            self.assertGreater(r["lastLineShownBytes"], SHOWN - 4)
            self.assertEqual(len(shown.encode()), r["lastLineShownBytes"])
            self.assertTrue(shown.startswith('[{"id":12345,"name":"café"'))

            # Ctrl+Home, type X, Ctrl+S.
            saved = q.ok("save_file", {"path": p, "content": "X" + shown, "expectedBaseline": opened["baseline"],
                                       "window": {"startLine": 0, "endLine": 1, "expectedLines": [shown],
                                                  "lastLineShownBytes": r["lastLineShownBytes"]}}, timeout=120)
            self.assertEqual(saved["window"]["regionLines"], ["X" + shown])
            self.assertEqual(saved["window"]["lastLineShownBytes"], r["lastLineShownBytes"] + 1)
            self.assertEqual(saved["window"]["lineCount"], 1)
            self.assertEqual(saved["sizeBytes"], size + 1)
            self.assertEqual(os.path.getsize(p), size + 1)
            with open(p, "rb") as f:
                self.assertEqual(f.read(1), b"X")
            # The whole rest of the line and the file, byte for byte, after the edit.
            self.assertEqual(digest(p, 1), original)


class WhereTheCutFalls(unittest.TestCase):
    # 16 MiB files, cut by the reply's bound: inside a CR LF, which stays with the unseen rest;
    # at a line's start, where no line is shortened and the reply keeps its three keys.
    def test_cut_inside_a_line_break_and_after_one(self):
        d = Folder(self)
        crlf = d.write("crlf.txt", b"", b"a", b"\r\ntail\n", repeat=SHOWN - 1)
        lf = d.write("lf.txt", b"", b"a", b"\nb\n", repeat=SHOWN - 1)
        cr_starts = d.write("cr_starts.txt", b"", b"a", b"\n\rbb\n", repeat=SHOWN - 2)
        with Invoke() as q:
            r = q.ok("get_line_range", {"path": crlf, "startLine": 0, "endLine": 5})
            self.assertEqual((r["endLine"], r["lastLineShownBytes"]), (1, SHOWN - 1))
            self.assertEqual(r["lines"], ["a" * (SHOWN - 1)])
            opened = q.ok("open_file", {"path": crlf})
            saved = q.ok("save_file", {"path": crlf, "content": "X" + r["lines"][0], "expectedBaseline": opened["baseline"],
                                       "window": {"startLine": 0, "endLine": 1, "expectedLines": r["lines"],
                                                  "lastLineShownBytes": SHOWN - 1}})
            self.assertEqual(saved["window"]["lastLineShownBytes"], SHOWN)
            with open(crlf, "rb") as f:
                self.assertEqual(f.read(), b"X" + b"a" * (SHOWN - 1) + b"\r\ntail\n")
            # Saved again from the saved window, a line break typed inside the part shown: the
            # rest of the line goes on after the second piece.
            text = saved["window"]["regionLines"][0]
            again = q.ok("save_file", {"path": crlf, "content": text[:3] + "\n" + text[3:], "expectedBaseline": saved["baseline"],
                                       "window": {"startLine": 0, "endLine": 1, "expectedLines": saved["window"]["regionLines"],
                                                  "lastLineShownBytes": saved["window"]["lastLineShownBytes"]}})
            self.assertEqual(again["window"]["regionLines"], [text[:3], text[3:]])
            self.assertEqual((again["window"]["lastLineShownBytes"], again["window"]["lineCount"]), (SHOWN - 3, 3))
            with open(crlf, "rb") as f:
                # The new break follows the file's ending as its head shows it: LF, as no break is in sight.
                self.assertEqual(f.read(), b"Xaa\n" + b"a" * (SHOWN - 3) + b"\r\ntail\n")

            # The bound just after an LF, or after the CR that begins the next line: the reply ends
            # before that line, whole.
            for path, kept in ((lf, SHOWN - 1), (cr_starts, SHOWN - 2)):
                r = q.ok("get_line_range", {"path": path, "startLine": 0, "endLine": 5})
                self.assertEqual(r, {"startLine": 0, "endLine": 1, "lines": ["a" * kept]})


if __name__ == "__main__":
    unittest.main()
