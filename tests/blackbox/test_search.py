"""Search in a file on disk, replace in a buffer and typed paths, as the page calls them."""
import json
import os
import shutil
import tempfile
import time
import unittest

from harness import Invoke

LIT = {"isRegex": False, "caseSensitive": True, "wholeWord": False}
REGEX = {"isRegex": True, "caseSensitive": True, "wholeWord": False}


# \C (one byte) split characters: a replace turned "é" into U+FFFD, a search matched inside it.
BACKSLASH_C = ("invalid search pattern: \\C is not supported: it matches a single byte and can split a character "
               "(use . for one character) at offset ")


def invalid(key, cmd, cause):
    return f"invalid args `{key}` for command `{cmd}`: {cause}"


class TempDir(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quorlix-search-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def write(self, name, data):
        path = os.path.join(self.dir, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path


class SearchFile(TempDir):
    def search(self, q, path, query, options=LIT, start=0, max_matches=1000, resume=None):
        args = {"path": path, "query": query, "options": options, "startOffset": start, "maxMatches": max_matches}
        if resume is not None:
            args["resume"] = resume
        return q.ok("search_file", args)

    def test_reply_shape_and_continuation(self):
        path = self.write("a.txt", "cat\nx\U0001F600 cat\ncat".encode())
        with Invoke() as q:
            r = self.search(q, path, "cat", max_matches=2)
            self.assertEqual(r, {
                "matches": [
                    {"start": 0, "end": 3, "line": 0, "column": 0, "lenUtf16": 3},
                    {"start": 10, "end": 13, "line": 1, "column": 4, "lenUtf16": 3},
                ],
                "nextOffset": 14,
                "nextResume": {"line": 2, "column": 0},
            })
            rest = self.search(q, path, "cat", start=r["nextOffset"], max_matches=2, resume=r["nextResume"])
            self.assertEqual(rest, {"matches": [{"start": 14, "end": 17, "line": 2, "column": 0, "lenUtf16": 3}],
                                    "nextOffset": None, "nextResume": None})
            # Both JSON forms of the records.
            same = self.search(q, path, "cat", options=[False, True, False], start=14, resume=[2, 0])
            self.assertEqual(same["matches"], rest["matches"])
            self.assertEqual(self.search(q, path, "", max_matches=0), {"matches": [], "nextOffset": None, "nextResume": None})
            zero = self.search(q, path, "cat", max_matches=0)
            self.assertEqual((len(zero["matches"]), zero["nextOffset"]), (1, 10))

    def test_paging_equals_one_search(self):
        text = "".join(f"row {i} cat concat\n" for i in range(900))
        for name, data in [("u8.txt", text.encode()), ("u16.txt", b"\xff\xfe" + text.encode("utf-16-le"))]:
            path = self.write(name, data)
            for query, options in [("cat", LIT), ("a*", REGEX), ("CAT", {"isRegex": False, "caseSensitive": False, "wholeWord": True})]:
                with self.subTest(file=name, query=query), Invoke() as q:
                    single = self.search(q, path, query, options, max_matches=10**9)
                    pages, start, resume = [], 0, None
                    while True:
                        r = self.search(q, path, query, options, start=start, max_matches=200, resume=resume)
                        pages += r["matches"]
                        if r["nextOffset"] is None:
                            break
                        start, resume = r["nextOffset"], r["nextResume"]
                    self.assertEqual(pages, single["matches"])

    def test_other_encodings(self):
        with Invoke() as q:
            u16 = self.write("be.txt", b"\xfe\xff" + "x\U0001F600é\nab é".encode("utf-16-be"))
            r = self.search(q, u16, "é")
            self.assertEqual(r["matches"], [{"start": 8, "end": 10, "line": 0, "column": 3, "lenUtf16": 1},
                                            {"start": 18, "end": 20, "line": 1, "column": 3, "lenUtf16": 1}])
            cp = self.write("w.txt", b"caf\xe9 \x80")
            r = self.search(q, cp, "é|€", REGEX)
            self.assertEqual(r["matches"], [{"start": 3, "end": 4, "line": 0, "column": 3, "lenUtf16": 1},
                                            {"start": 5, "end": 6, "line": 0, "column": 5, "lenUtf16": 1}])

    def test_matches_name_the_line_breaks_they_take_in(self):
        """A log begun on Windows and gone on by a logger here, in UTF-8 and in UTF-16: a match
        across lines says which breaks it takes in (a window of the file holds lines without them)."""
        import logging
        for name, codec, bom in (("u8.log", "utf-8", b""), ("u16.log", "utf-16-le", b"\xff\xfe")):
            path = self.write(name, bom + "one 1\r\ntwo 2\r\n".encode(codec))
            handler = logging.FileHandler(path, mode="a", encoding=codec)
            logger = logging.getLogger("quorlix-blackbox-breaks")
            logger.propagate = False
            logger.addHandler(handler)
            for line in ("three 3", "four 4"):
                logger.warning(line)
            logger.removeHandler(handler)
            handler.close()
            with self.subTest(file=name), Invoke() as q:
                found = self.search(q, path, "\\d\\s+\\w", REGEX)["matches"]
                self.assertEqual([m.get("lineBreaks") for m in found], ["0C", "0C", "0L"])
                whole = self.search(q, path, "1[\\s\\S]*4\\n", REGEX)["matches"]
                self.assertEqual([m.get("lineBreaks") for m in whole], ["0,2C0,2L"])
                self.assertNotIn("lineBreaks", self.search(q, path, "two")["matches"][0])

    def test_failures(self):
        path = self.write("a.txt", b"abc")
        with Invoke() as q:
            base = {"path": path, "query": "a", "options": LIT, "startOffset": 0, "maxMatches": 1}
            cases = [
                ({**base, "path": os.path.join(self.dir, "missing")}, "No such file or directory (os error 2)"),
                ({**base, "path": self.dir}, None),
                ({**base, "query": "(", "options": REGEX}, "invalid search pattern: missing closing parenthesis at offset 1"),
                ({**base, "options": None}, invalid("options", "search_file", "invalid type: null, expected struct SearchOptions")),
                ({**base, "options": "x"}, invalid("options", "search_file", 'invalid type: string "x", expected struct SearchOptions')),
                ({**base, "options": [True, True]}, invalid("options", "search_file", "invalid length 2, expected struct SearchOptions with 3 elements")),
                ({**base, "options": [True, True, True, True]}, invalid("options", "search_file", "invalid length 4, expected fewer elements in array")),
                ({**base, "options": {"isRegex": True, "caseSensitive": True}}, invalid("options", "search_file", "missing field `wholeWord`")),
                ({**base, "options": {**LIT, "isRegex": 1}}, invalid("options", "search_file", "invalid type: integer `1`, expected a boolean")),
                ({**base, "resume": {"line": 1}}, invalid("resume", "search_file", "missing field `column`")),
                ({**base, "resume": [1]}, invalid("resume", "search_file", "invalid length 1, expected struct SearchResume with 2 elements")),
                ({**base, "resume": {"line": -1, "column": 0}}, invalid("resume", "search_file", "invalid value: integer `-1`, expected u64")),
                ({**base, "maxMatches": None}, invalid("maxMatches", "search_file", "invalid type: null, expected usize")),
            ]
            for args, text in cases:
                with self.subTest(args=args):
                    err = q.err("search_file", args)
                    if text is not None:
                        self.assertEqual(err, text)
            # Unknown keys of the records are ignored.
            r = q.ok("search_file", {**base, "options": {**LIT, "extra": 1}, "resume": {"line": 3, "column": 4, "x": 0}})
            self.assertEqual(r["matches"], [{"start": 0, "end": 1, "line": 3, "column": 4, "lenUtf16": 1}])

    def test_backslash_c_is_refused(self):
        path = self.write("e.txt", "café\n".encode())
        base = {"path": path, "startOffset": 0, "maxMatches": 10}
        with Invoke() as q:
            for query, options, offset in (("\\C", REGEX, 2), ("a\\C", REGEX, 3), ("\\C", {**REGEX, "wholeWord": True}, 7)):
                with self.subTest(query=query, options=options):
                    self.assertEqual(q.err("search_file", {**base, "query": query, "options": options}), BACKSLASH_C + str(offset))
            self.assertEqual(self.search(q, path, "\\C")["matches"], [])

    def test_first_of_several_faults_in_a_record(self):
        # An array's length is judged before its elements; an object's values before its
        # absences, both in field order (line before column), whatever order the keys come in.
        path = self.write("a.txt", b"abc")
        base = {"path": path, "query": "a", "options": LIT, "startOffset": 0, "maxMatches": 1}
        cases = [
            ("options", [1, True], "invalid length 2, expected struct SearchOptions with 3 elements"),
            ("options", [1, True, True, True], "invalid length 4, expected fewer elements in array"),
            ("options", [True, 1, "x"], "invalid type: integer `1`, expected a boolean"),
            ("options", {"isRegex": 1, "caseSensitive": True}, "invalid type: integer `1`, expected a boolean"),
            ("options", 3, "invalid type: integer `3`, expected struct SearchOptions"),
            ("resume", {"column": -1, "line": "x"}, 'invalid type: string "x", expected u64'),
            ("resume", {"column": "x"}, 'invalid type: string "x", expected u64'),
            ("resume", {}, "missing field `line`"),
            ("resume", ["x", -1, 2], "invalid length 3, expected fewer elements in array"),
            ("resume", True, "invalid type: boolean `true`, expected struct SearchResume"),
        ]
        with Invoke() as q:
            for key, record, text in cases:
                with self.subTest(key=key, record=record):
                    self.assertEqual(q.err("search_file", {**base, key: record}), invalid(key, "search_file", text))


NOBODY = 65534
AS_NOBODY = ("setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups")


class SearchOpenDocument(TempDir):
    """A search of an open document reads the version the document shows, as its lines do: the
    search once read whatever the path named now, matching text the document does not hold (an
    appended line, another file renamed over the path) or failing on a path gone or locked."""

    def test_an_open_document_is_searched_in_the_version_it_shows(self):
        # Run as an unprivileged user where the tests run as root, who could still open a
        # file whose mode forbids it.
        wrapper = AS_NOBODY if os.geteuid() == 0 else ()
        os.chmod(self.dir, 0o755)
        text = "".join("line NEEDLE\n" if i == 1500 else f"line {i}\n" for i in range(3000)).encode()
        needle = {"start": text.index(b"NEEDLE"), "end": text.index(b"NEEDLE") + 6, "line": 1500, "column": 5, "lenUtf16": 6}

        def rename_over(path):
            os.rename(self.write("other.txt", b"NEEDLE other\n"), path)

        def append(path):
            with open(path, "ab") as f:
                f.write(b"NEEDLE appended\n")

        cases = [
            # (name, change, what the open document's search and lines give, what the path gives once released)
            ("a growing log", append, "grown", {"start": len(text), "line": 3000}),
            ("another file renamed over the path", rename_over, "changed", {"start": 0, "line": 0}),
            ("unlinked", os.unlink, "document", "No such file or directory (os error 2)"),
            ("made unreadable", lambda p: os.chmod(p, 0), "document", "Permission denied (os error 13)"),
        ]
        for name, change, shown, by_path in cases:
            with self.subTest(name), Invoke(wrapper=wrapper) as q:
                path = self.write("log.txt", text)
                os.chmod(path, 0o644)
                os.utime(path, (1e9, 1e9))  # written long ago, so that an append moves its time
                q.ok("open_file", {"path": path})
                change(path)
                args = {"path": path, "query": "NEEDLE", "options": LIT, "startOffset": 0, "maxMatches": 10}
                lines = {"path": path, "startLine": 1500, "endLine": 3001}
                if shown == "grown":
                    # An append is no change: the document takes the appended line in, and the
                    # search finds it at its own line after the old ones.
                    appended = {"start": len(text), "end": len(text) + 6, "line": 3000, "column": 0, "lenUtf16": 6}
                    self.assertEqual(q.ok("search_file", args)["matches"], [needle, appended])
                    got = q.ok("get_line_range", lines)["lines"]
                    self.assertEqual((len(got), got[0], got[-1]), (1501, "line NEEDLE", "NEEDLE appended"))
                    done = q.wait_event("line-index-complete", lambda e: "grownFrom" in e["payload"])
                    self.assertEqual(done["payload"]["lineCount"], 3001)
                elif shown == "changed":
                    # The name shows another file now: the document's version is not what is on
                    # disk under it, so neither its matches nor its lines are given.
                    said = f"{path} was changed by another program while it was open; open it again"
                    self.assertEqual(q.err("search_file", args), said)
                    self.assertEqual(q.err("get_line_range", lines), said)
                else:
                    self.assertEqual(q.ok("search_file", args)["matches"], [needle])
                    got = q.ok("get_line_range", lines)["lines"]
                    self.assertEqual((len(got), got[0]), (1500, "line NEEDLE"))
                # With no document open, the path is searched as it is now.
                q.ok("release_document", {"path": path})
                if isinstance(by_path, str):
                    self.assertEqual(q.err("search_file", args), by_path)
                else:
                    self.assertEqual([(m["start"], m["line"]) for m in q.ok("search_file", args)["matches"]][-1:],
                                     [(by_path["start"], by_path["line"])])
                os.path.exists(path) and os.unlink(path)


class SearchesAndSaves(TempDir):
    # A save once waited 20 s behind searches.
    def test_a_save_does_not_wait_behind_long_searches(self):
        # Each search reads 512 MiB of zeros for a character that is not there, one by one: about a
        # second of work. More of them than the machine has cores, so that before the fix every
        # worker was held by one and the save answered only after a search.
        sparse = os.path.join(self.dir, "zeros.bin")
        with open(sparse, "wb") as f:
            f.truncate(512 * 1024**2)
        doc = self.write("doc.txt", b"old")
        searches = 2 + 2 * (os.cpu_count() or 4)
        args = {"path": sparse, "query": "[^\\x00]", "options": REGEX, "startOffset": 0, "maxMatches": 1}
        with Invoke() as q:
            pending = [q.send("search_file", args) for _ in range(searches)]
            time.sleep(0.2)  # the searches are under way
            sent = time.monotonic()
            saved = q.send("save_file", {"path": doc, "content": "new"})
            reply = q.reply(saved, timeout=300)
            waited = time.monotonic() - sent
            self.assertIn("ok", reply, reply)
            # Each search takes about a second: a save that waited for a worker they held answers after one.
            self.assertFalse([rid for rid in pending if rid in q.replies], "a search ended before the save answered")
            print(f"\nthe save answered after {waited:.2f} s beside {searches} searches", flush=True)
            for rid in pending:
                self.assertEqual(q.reply(rid, timeout=600)["ok"]["matches"], [])
        with open(doc, "rb") as f:
            self.assertEqual(f.read(), b"new")


PATTERNS = os.path.join(os.path.dirname(__file__), "..", "..", "web", "src", "search", "searchPatterns.json")


class PagePatternTable(unittest.TestCase):
    """The page's table of regular expressions (web/src/search/searchPatterns.json), which its own
    search must read as this search does: each case's text with every match bracketed by a
    replace-all of "[$0]", or the refusal, is what replace_in_buffer answers."""

    def test_the_page_holds_what_the_search_answers(self):
        with open(PATTERNS, encoding="utf-8") as f:
            cases = json.load(f)
        self.assertGreater(len(cases), 50)
        with Invoke() as q:
            for case in cases:
                with self.subTest(pattern=case["pattern"]):
                    options = {"isRegex": True, "caseSensitive": case.get("caseSensitive", True), "wholeWord": False}
                    status, reply = q.call("replace_in_buffer", {"content": case["text"], "query": case["pattern"], "options": options,
                                                                 "replacement": "[$0]", "startAt": 0, "replaceAll": True})
                    if "refused" in case:
                        self.assertEqual((status, reply), ("err", case["refused"]))
                    else:
                        self.assertEqual(status, "ok", reply)
                        self.assertEqual(reply["content"], case["disk"])


class AgreementTable(TempDir):
    """The table the editor's own search is checked against (search_agreement.py): the disk search
    still finds and replaces there what the table says, in the LF and the CRLF text."""

    def test_the_disk_search_gives_the_table(self):
        import search_agreement
        with open(search_agreement.TABLE, encoding="utf-8") as f:
            table = json.load(f)
        self.assertGreaterEqual(len(table["patterns"]), 400)
        self.assertGreaterEqual(len(table["replacements"]), 30)
        with Invoke() as q:
            now = search_agreement.compute(q, self.dir)
        self.assertEqual(now["texts"], table["texts"])
        self.assertEqual(now["mixedRead"], table["mixedRead"])
        for kind in ("patterns", "replacements"):
            for was, is_now in zip(table[kind], now[kind]):
                with self.subTest(row=was):
                    self.assertEqual(is_now, was)
            self.assertEqual(len(now[kind]), len(table[kind]))


class ReplaceInBuffer(unittest.TestCase):
    CASES = [
        (("a-a-a", "a", LIT, "bb", 0, False), {"content": "bb-a-a", "replacedCount": 1, "nextMatchOffset": 2}),
        (("bb-a-a", "a", LIT, "bb", 2, False), {"content": "bb-bb-a", "replacedCount": 1, "nextMatchOffset": 5}),
        (("a-a-a", "a", LIT, "bb", 0, True), {"content": "bb-bb-bb", "replacedCount": 3, "nextMatchOffset": None}),
        (("key=value", r"(\w+)=(\w+)", REGEX, "$2=$1", 0, True), {"content": "value=key", "replacedCount": 1, "nextMatchOffset": None}),
        (("key=value", "key", LIT, "$1", 0, False), {"content": "$1=value", "replacedCount": 1, "nextMatchOffset": 2}),
        (("éa", "a", LIT, "b", 0, False), {"content": "éb", "replacedCount": 1, "nextMatchOffset": 3}),
        (("this is", "is", [False, True, True], "IS", 0, True), {"content": "this IS", "replacedCount": 1, "nextMatchOffset": None}),
        (("abc", "x*", REGEX, "-", 1, False), {"content": "a-bc", "replacedCount": 1, "nextMatchOffset": 2}),
        (("abc", "", REGEX, "-", 1, True), {"content": "abc", "replacedCount": 0, "nextMatchOffset": None}),
        (("abc", "c", LIT, "-", 99, False), {"content": "abc", "replacedCount": 0, "nextMatchOffset": None}),
    ]

    def test_table(self):
        keys = ["content", "query", "options", "replacement", "startAt", "replaceAll"]
        with Invoke() as q:
            for args, expected in self.CASES:
                with self.subTest(args=args):
                    self.assertEqual(q.ok("replace_in_buffer", dict(zip(keys, args))), expected)
            self.assertTrue(q.err("replace_in_buffer", dict(zip(keys, ("x(", "(", REGEX, "", 0, True))))
                            .startswith("invalid search pattern: missing closing parenthesis"))
            self.assertEqual(q.err("replace_in_buffer", {"content": "x", "query": "x", "options": LIT, "replacement": "y", "startAt": 0}),
                             invalid("replaceAll", "replace_in_buffer", "command replace_in_buffer missing required key replaceAll"))

    def test_backslash_c_is_refused(self):
        keys = ["content", "query", "options", "replacement", "startAt", "replaceAll"]
        with Invoke() as q:
            for replace_all in (False, True):
                self.assertEqual(q.err("replace_in_buffer", dict(zip(keys, ("é", "\\C", REGEX, "x", 0, replace_all)))),
                                 BACKSLASH_C + "2")


class TypedPaths(TempDir):
    def setUp(self):
        super().setUp()
        self.home = os.path.join(self.dir, "home")
        self.write("home/Notes/plan.txt", b"x")
        self.write("home/Documents/a.txt", b"x")
        self.write("home/.hidden", b"x")
        self.write("home/b.txt", b"x")
        for i in range(55):
            self.write(f"home/many/f{i:02}", b"x")
        os.makedirs(os.path.join(self.home, "many", "zdir"))
        self.env = {**os.environ, "HOME": self.home}
        self.env.pop("USERPROFILE", None)

    def test_resolve(self):
        cwd = tempfile.mkdtemp(prefix="quorlix-cwd-")
        self.addCleanup(shutil.rmtree, cwd, True)
        h = self.home
        with Invoke(env=self.env, cwd=cwd) as q:
            self.assertEqual(q.ok("resolve_open_path", {"input": '  "~/Notes/plan.txt" '}), f"{h}/Notes/plan.txt")
            self.assertEqual(q.ok("resolve_open_path", {"input": "Notes/../b.txt"}), f"{h}/b.txt")
            for text, err in [("  ", "Type the path of a file to open."), ('""', "Type the path of a file to open."),
                              ("~", f"{h} is a folder. Quorlix opens files."), ("~/nope", f"File not found: {h}/nope"),
                              ("/..", "/ is a folder. Quorlix opens files."),
                              ("b.txt/x", f"Can't open {h}/b.txt/x: Not a directory (os error 20)")]:
                self.assertEqual(q.err("resolve_open_path", {"input": text}), err)
            self.assertEqual(q.err("resolve_open_path", {}), invalid("input", "resolve_open_path", "command resolve_open_path missing required key input"))
        env = {k: v for k, v in self.env.items() if k not in ("HOME", "USERPROFILE")}
        with Invoke(env=env) as q:
            self.assertEqual(q.err("resolve_open_path", {"input": "b.txt"}), "Can't tell where your home folder is. Type the full path.")
            self.assertEqual(q.ok("resolve_open_path", {"input": f"{h}/b.txt"}), f"{h}/b.txt")
            self.assertEqual(q.ok("complete_path", {"input": "~"}), [])

    def test_complete(self):
        with Invoke(env=self.env) as q:
            self.assertEqual(q.ok("complete_path", {"input": "~"}), [{"name": "~", "text": "~/", "isDir": True}])
            self.assertEqual(q.ok("complete_path", {"input": "~/doc"}), [{"name": "Documents", "text": "~/Documents/", "isDir": True}])
            self.assertEqual([c["text"] for c in q.ok("complete_path", {"input": ""})], ["Documents/", "many/", "Notes/", "b.txt"])
            self.assertEqual([c["text"] for c in q.ok("complete_path", {"input": "~/."})], ["~/.hidden"])
            many = q.ok("complete_path", {"input": "many/"})
            self.assertEqual(len(many), 50)
            self.assertEqual(many[0], {"name": "zdir", "text": "many/zdir/", "isDir": True})
            self.assertEqual(many[49]["text"], "many/f48")
            self.assertEqual(q.ok("complete_path", {"input": "~/missing/"}), [])


if __name__ == "__main__":
    unittest.main()
