"""save_file through the real dispatcher: bytes on disk, refusals that touch nothing, argument
records, baselines, permissions, and the open documents of a saved file."""
import os
import stat
import struct
import tempfile
import unittest

from harness import Invoke

CHANGED = "CHANGED_ON_DISK: "


def invalid(key, cause):
    return f"invalid args `{key}` for command `save_file`: {cause}"


class Folder:
    def __init__(self, test):
        tmp = tempfile.TemporaryDirectory(prefix="qx-save-")
        test.addCleanup(tmp.cleanup)
        self.path = tmp.name

    def write(self, name, data):
        p = os.path.join(self.path, name)
        with open(p, "wb") as f:
            f.write(data)
        return p

    def read(self, name):
        with open(os.path.join(self.path, name), "rb") as f:
            return f.read()

    def listing(self):
        return sorted(os.listdir(self.path))

    def state(self, name):
        """Bytes, modification time and folder listing: what a refusal must leave as it was."""
        st = os.stat(os.path.join(self.path, name))
        return (self.read(name), st.st_mtime_ns, self.listing())


def stamp(path):
    st = os.stat(path)
    return f"{st.st_size}:{st.st_mtime_ns // 10**9}.{st.st_mtime_ns % 10**9:09d}:{st.st_ino}"


class WholeSaves(unittest.TestCase):
    CASES = [
        ("a\r\nb", None, b"a\nb", ("UTF-8", "utf-8", False, "LF")),
        ("hi\n", {"encoding": "utf-16le", "lineEnding": "CRLF"}, b"\xff\xfeh\x00i\x00\r\x00\n\x00",
         ("UTF-16 LE", "utf-16le", True, "CRLF")),
        ("\u00e9\u20ac\n", {"encoding": "windows-1252", "lineEnding": "CRLF"}, b"\xe9\x80\r\n",
         ("Windows-1252", "windows-1252", False, "CRLF")),
        ("x\ny", {"encoding": "utf-8-bom", "lineEnding": "CR"}, b"\xef\xbb\xbfx\ry", ("UTF-8 with BOM", "utf-8-bom", True, "CR")),
        ("z", ["utf-16be-nobom", {"LF": None}], b"\x00z", ("UTF-16 BE (no BOM)", "utf-16be-nobom", False, "LF")),
    ]

    def test_bytes_and_reply(self):
        d = Folder(self)
        with Invoke() as q:
            for content, fmt, data, (label, ident, bom, ending) in self.CASES:
                p = d.write("doc.txt", b"old")
                args = {"path": p, "content": content}
                if fmt is not None:
                    args["format"] = fmt
                r = q.ok("save_file", args)
                self.assertEqual(d.read("doc.txt"), data, ident)
                self.assertEqual(r, {"encoding": label, "encodingId": ident, "hasBom": bom, "lineEnding": ending,
                                     "sizeBytes": len(data), "window": None, "baseline": {"stamp": stamp(p), "lossy": False}})
                self.assertEqual(d.listing(), ["doc.txt"])
                self.assertEqual(list(r), ["encoding", "encodingId", "hasBom", "lineEnding", "sizeBytes", "window", "baseline"])
                self.assertEqual(list(r["baseline"]), ["stamp", "lossy"])

    def test_omega_in_windows_1252(self):
        d = Folder(self)
        p = d.write("doc.txt", b"old")
        before = d.state("doc.txt")
        fmt = {"encoding": "windows-1252", "lineEnding": "LF"}
        with Invoke() as q:
            self.assertEqual(q.err("save_file", {"path": p, "content": "\u03a9", "format": fmt}),
                             "ENCODING_CHANGE: the character '\u03a9' (U+03A9) cannot be saved as Windows-1252. "
                             "Saving as UTF-8 instead would keep every character. Nothing was written.")
            self.assertEqual(d.state("doc.txt"), before)
            r = q.ok("save_file", {"path": p, "content": "\u03a9", "format": fmt, "options": {"allowEncodingChange": True}})
            self.assertEqual(d.read("doc.txt"), b"\xce\xa9")
            self.assertEqual((r["encoding"], r["encodingId"], r["hasBom"]), ("UTF-8", "utf-8", False))

    def test_lone_surrogates_are_saved_as_the_replacement_character(self):
        # The page's text is UTF-16 and may hold half a pair; its call escapes it (\ud800), and
        # the save writes U+FFFD in its place, in every encoding that holds U+FFFD.
        d = Folder(self)
        content = "a\ud800b\udc00c\ud83d\ude00\ud83d"
        cases = [
            (None, b"a\xef\xbf\xbdb\xef\xbf\xbdc\xf0\x9f\x98\x80\xef\xbf\xbd"),
            ({"encoding": "utf-16le", "lineEnding": "LF"}, b"\xff\xfea\x00\xfd\xffb\x00\xfd\xffc\x00\x3d\xd8\x00\xde\xfd\xff"),
        ]
        with Invoke() as q:
            for fmt, data in cases:
                p = d.write("doc.txt", b"old")
                args = {"path": p, "content": content}
                if fmt is not None:
                    args["format"] = fmt
                r = q.call("save_file", args, timeout=20)
                self.assertEqual(r[0], "ok", r)
                self.assertEqual(d.read("doc.txt"), data)
                self.assertEqual(r[1]["sizeBytes"], len(data))
                self.assertEqual(d.listing(), ["doc.txt"])
            # An encoding without U+FFFD refuses it as it refuses any character it lacks.
            before = d.state("doc.txt")
            self.assertEqual(q.err("save_file", {"path": p, "content": "x\udfff", "format": {"encoding": "windows-1252",
                                                                                                "lineEnding": "LF"}}),
                             "ENCODING_CHANGE: the character '\ufffd' (U+FFFD) cannot be saved as Windows-1252. "
                             "Saving as UTF-8 instead would keep every character. Nothing was written.")
            self.assertEqual(d.state("doc.txt"), before)

    def test_refusals_touch_nothing_and_baselines_chain(self):
        d = Folder(self)
        p = d.write("doc.txt", b"one")
        first = {"stamp": stamp(p), "lossy": False}
        with Invoke() as q:
            second = q.ok("save_file", {"path": p, "content": "two", "expectedBaseline": first})["baseline"]
            self.assertEqual(second["stamp"], stamp(p))
            before = d.state("doc.txt")
            for baseline, options, code in [
                (first, None, CHANGED),
                ({"stamp": second["stamp"], "lossy": True}, {"overwrite": True}, "LOSSY_DECODE: "),
                ([second["stamp"], True], [False, True], None),
            ]:
                args = {"path": p, "content": "three", "expectedBaseline": baseline}
                if options is not None:
                    args["options"] = options
                if code is None:
                    q.ok("save_file", args)
                    self.assertEqual(d.read("doc.txt"), b"three")
                else:
                    self.assertTrue(q.err("save_file", args).startswith(code))
                    self.assertEqual(d.state("doc.txt"), before)


class Arguments(unittest.TestCase):
    CASES = [
        ({"options": {"overwrite": None}}, invalid("options", "invalid type: null, expected a boolean")),
        ({"options": [True, False, True, False]}, invalid("options", "invalid length 4, expected fewer elements in array")),
        ({"format": {"encoding": "UTF-8", "lineEnding": "LF"}},
         invalid("format", "unknown variant `UTF-8`, expected one of `utf-8`, `utf-8-bom`, `utf-16le`, `utf-16be`, "
                           "`utf-16le-nobom`, `utf-16be-nobom`, `windows-1252`")),
        ({"format": {"encoding": "utf-8", "lineEnding": "crlf"}},
         invalid("format", "unknown variant `crlf`, expected one of `LF`, `CRLF`, `CR`")),
        ({"format": {"encoding": "utf-8"}}, invalid("format", "missing field `lineEnding`")),
        ({"format": ["utf-8"]}, invalid("format", "invalid length 1, expected struct SaveFormat with 2 elements")),
        ({"format": {"encoding": 8, "lineEnding": "LF"}}, invalid("format", "invalid type: integer `8`, expected string or map")),
        ({"format": "utf-8"}, invalid("format", "invalid type: string \"utf-8\", expected struct SaveFormat")),
        ({"expectedBaseline": {"stamp": "absent"}}, invalid("expectedBaseline", "missing field `lossy`")),
        ({"window": {"startLine": -1, "endLine": 2, "expectedLines": []}},
         invalid("window", "invalid value: integer `-1`, expected u64")),
        ({"window": [0, 1.5, []]}, invalid("window", "invalid type: floating point `1.5`, expected u64")),
        ({"window": [0, 1]}, invalid("window", "invalid length 2, expected struct SaveWindow with 4 elements")),
    ]

    def test_rejected_before_anything_is_written(self):
        d = Folder(self)
        p = d.write("doc.txt", b"keep")
        with Invoke() as q:
            for extra, text in self.CASES:
                self.assertEqual(q.err("save_file", {"path": p, "content": "x", **extra}), text, extra)
            self.assertEqual(d.read("doc.txt"), b"keep")
            # Unknown keys are ignored, null records are absent, a null window is a whole save.
            q.ok("save_file", {"path": p, "content": "x", "window": None, "options": {"other": 1}, "format": None})
            self.assertEqual(d.read("doc.txt"), b"x")

    # Which of several faults a record reports: a short array and an object's absent keys come
    # before any value; values go in field order; elements left over come last.
    FIRST_FAULT = [
        ({"window": [-1, 1]}, invalid("window", "invalid length 2, expected struct SaveWindow with 4 elements")),
        ({"window": [0, 1, [], 3, 5]}, invalid("window", "invalid type: integer `3`, expected a string")),
        ({"window": [0, 1, [], None, 5]}, invalid("window", "invalid length 5, expected fewer elements in array")),
        ({"options": [1, False, True, False]}, invalid("options", "invalid type: integer `1`, expected a boolean")),
        ({"window": {"startLine": -1, "endLine": 2}}, invalid("window", "missing field `expectedLines`")),
        ({"window": {"endLine": "x", "startLine": -1, "expectedLines": []}},
         invalid("window", "invalid value: integer `-1`, expected u64")),
        ({"format": {"encoding": 8}}, invalid("format", "missing field `lineEnding`")),
        ({"expectedBaseline": {"lossy": 1}}, invalid("expectedBaseline", "missing field `stamp`")),
        ({"expectedBaseline": ["s", 1, 2]}, invalid("expectedBaseline", "invalid type: integer `1`, expected a boolean")),
        ({"window": 3}, invalid("window", "invalid type: integer `3`, expected struct SaveWindow")),
        ({"options": "x"}, invalid("options", "invalid type: string \"x\", expected struct SaveOptions")),
        ({"expectedBaseline": True}, invalid("expectedBaseline", "invalid type: boolean `true`, expected struct DocumentBaseline")),
    ]

    def test_first_of_several_faults(self):
        d = Folder(self)
        p = d.write("doc.txt", b"keep")
        with Invoke() as q:
            for extra, text in self.FIRST_FAULT:
                with self.subTest(extra=extra):
                    self.assertEqual(q.err("save_file", {"path": p, "content": "x", **extra}), text)
            self.assertEqual(d.read("doc.txt"), b"keep")


class Permissions(unittest.TestCase):
    def test_modes_and_links(self):
        d = Folder(self)
        with Invoke() as q:
            for mode in (0o600, 0o444):
                p = d.write(f"m{mode:o}.txt", b"old")
                os.chmod(p, mode)
                q.ok("save_file", {"path": p, "content": "new"})
                self.assertEqual(stat.S_IMODE(os.stat(p).st_mode), mode)
                self.assertEqual(d.read(f"m{mode:o}.txt"), b"new")
            real = d.write("real.txt", b"old")
            link = os.path.join(d.path, "link.txt")
            os.symlink(real, link)
            q.ok("save_file", {"path": link, "content": "through the link"})
            self.assertTrue(os.path.islink(link))
            self.assertEqual(d.read("real.txt"), b"through the link")


class OpenDocuments(unittest.TestCase):
    def test_window_save_of_an_open_file(self):
        d = Folder(self)
        p = d.write("big.txt", b"".join(b"row %d\r\n" % i for i in range(100)))
        with Invoke() as q:
            opened = q.ok("open_file", {"path": p})
            lines = q.ok("get_line_range", {"path": p, "startLine": 50, "endLine": 52})["lines"]
            self.assertEqual(lines, ["row 50", "row 51"])
            r = q.ok("save_file", {"path": p, "content": "row 50\nEDITED", "expectedBaseline": opened["baseline"],
                                   "window": {"startLine": 50, "endLine": 52, "expectedLines": lines}})
            self.assertEqual(r["window"], {"regionLines": ["row 50", "EDITED"], "lineCount": 100, "indexComplete": True})
            self.assertEqual(list(r["window"]), ["regionLines", "lineCount", "indexComplete"])
            self.assertEqual(r["baseline"]["stamp"], stamp(p))
            self.assertEqual(d.read("big.txt"), b"".join(b"row %d\r\n" % i if i != 51 else b"EDITED\r\n" for i in range(100)))
            self.assertEqual(q.ok("get_line_range", {"path": p, "startLine": 51, "endLine": 53})["lines"], ["EDITED", "row 52"])
            # The old baseline no longer matches.
            self.assertTrue(q.err("save_file", {"path": p, "content": "x", "expectedBaseline": opened["baseline"]}).startswith(CHANGED))

    def test_file_truncated_during_a_window_save(self):
        # Another program empties the file while the bytes around the window are copied (64 MiB
        # take long enough that the truncation nearly always lands inside the copy).
        d = Folder(self)
        block = b"".join(b"row %d\n" % i for i in range(100_000))
        changed = "Cannot save: {} was changed on disk (by another program, or saved from another Quorlix window) since it " \
                  "was opened. Your edits are still in the editor; copy them somewhere safe, then reopen the file."
        for attempt in range(3):
            p = d.write("big.txt", block * 64)
            with Invoke() as q:
                q.ok("open_file", {"path": p})
                lines = q.ok("get_line_range", {"path": p, "startLine": 5, "endLine": 6})["lines"]
                rid = q.send("save_file", {"path": p, "content": "EDITED",
                                           "window": {"startLine": 5, "endLine": 6, "expectedLines": lines}})
                os.truncate(p, 0)
                r = q.reply(rid)
                if "err" in r:
                    self.assertEqual(r["err"], changed.format(p))
                    self.assertEqual(d.read("big.txt"), b"")
                self.assertEqual(d.listing(), ["big.txt"])

    def test_two_spellings_end_as_one_document(self):
        d = Folder(self)
        p = d.write("doc.txt", b"short\n")
        link = os.path.join(d.path, "alias.txt")
        os.symlink(p, link)
        text = "".join(f"line {i}\n" for i in range(5000))
        with Invoke() as q:
            q.ok("open_file", {"path": p})
            q.ok("open_file", {"path": link})
            q.ok("save_file", {"path": p, "content": text})
            q.close()
            done = [e for e in q.events if e["event"] == "line-index-complete"]
            self.assertEqual([e["payload"] for e in done], [{"path": p, "lineCount": 5000}])
        with Invoke() as q:
            q.ok("open_file", {"path": link})
            self.assertEqual(q.ok("get_line_range", {"path": link, "startLine": 4999, "endLine": 5000})["lines"], ["line 4999"])


def windows_1252(data):
    """The text the editor reads from bytes it takes as Windows-1252: the five bytes that code page
    leaves undefined read as the C1 controls of their values."""
    return "".join(chr(b) if b in (0x81, 0x8D, 0x8F, 0x90, 0x9D) else bytes([b]).decode("cp1252") for b in data)


class EncodingsNotRead(unittest.TestCase):
    """A file in an encoding the editor does not read (Shift_JIS, GB18030) opens as Windows-1252,
    and an edit saves every other byte as it was: lead and trail bytes that read as backslashes,
    C1 controls and undefined code points, half-width kana, four-byte GB18030 sequences."""
    # Each with the bytes that show what it holds: 表 and ソ end in a backslash's byte, 　 and 、
    # begin with an undefined one; 𠀀 is four bytes long.
    TEXTS = [
        ("shift_jis", "日本語のテキストファイルです。\r\n表示ソフトの設定、ｶﾀｶﾅ　全角スペース\r\nversion = 1\r\n末尾の行です。\r\n",
         [b"\x95\\", b"\x83\\", b"\x81\x40", b"\xb6\xc0"]),
        ("gb18030", "这是一个中文文本文件。\r\n欧元符号€与𠀀、• 项目\r\nversion = 1\r\n最后一行。\r\n",
         [b"\x95\x32\x82\x36", b"\x81\x36\xa6\x31", b"\xa2\xe3"]),
    ]

    def test_whole_and_window_saves_keep_the_other_bytes(self):
        d = Folder(self)
        fmt = {"encoding": "windows-1252", "lineEnding": "CRLF"}
        with Invoke() as q:
            for codec, text, telling in self.TEXTS:
                with self.subTest(codec=codec):
                    data = text.encode(codec)
                    for part in telling:
                        self.assertIn(part, data)
                    edited = data.replace(b"version = 1", b"version = 2")
                    p = d.write(f"{codec}.txt", data)
                    r = q.ok("read_document", {"path": p})
                    self.assertEqual((r["encoding"], r["encodingId"], r["lossyDecode"], r["lineEnding"]),
                                     ("Windows-1252", "windows-1252", False, "CRLF"))
                    self.assertEqual(r["text"], windows_1252(data).replace("\r\n", "\n"))
                    q.ok("save_file", {"path": p, "content": r["text"].replace("version = 1", "version = 2"), "format": fmt,
                                       "expectedBaseline": r["baseline"]})
                    self.assertEqual(d.read(f"{codec}.txt"), edited)

                    # The same through a window of the file, as a large file is edited.
                    p = d.write(f"{codec}-window.txt", data)
                    opened = q.ok("open_file", {"path": p})
                    self.assertEqual(opened["encoding"], "Windows-1252")
                    lines = q.ok("get_line_range", {"path": p, "startLine": 1, "endLine": 3})["lines"]
                    self.assertEqual(lines, windows_1252(data).split("\r\n")[1:3])
                    q.ok("save_file", {"path": p, "content": "\n".join(lines).replace("version = 1", "version = 2"),
                                       "expectedBaseline": opened["baseline"],
                                       "window": {"startLine": 1, "endLine": 3, "expectedLines": lines}})
                    self.assertEqual(d.read(f"{codec}-window.txt"), edited)


class UnusualTargets(unittest.TestCase):
    def test_dangling_link_stays_a_link(self):
        d = Folder(self)
        os.mkdir(os.path.join(d.path, "real"))
        link = os.path.join(d.path, "real", "link.txt")
        os.symlink("new.txt", link)  # relative: read from the link's folder, not the current one
        lost = os.path.join(d.path, "lost.txt")
        os.symlink("nowhere/new.txt", lost)
        with Invoke() as q:
            r = q.ok("save_file", {"path": link, "content": "through a dangling link"})
            self.assertTrue(os.path.islink(link))
            self.assertEqual(d.read("real/new.txt"), b"through a dangling link")
            self.assertEqual(r["baseline"]["stamp"], stamp(link))
            self.assertEqual(sorted(os.listdir(os.path.join(d.path, "real"))), ["link.txt", "new.txt"])
            self.assertEqual(q.err("save_file", {"path": lost, "content": "x"}),
                             f"cannot resolve {lost}: it links to {d.path}/nowhere/new.txt, whose folder does not exist")
            self.assertTrue(os.path.islink(lost))
            self.assertEqual(d.listing(), ["lost.txt", "real"])

    def test_temporary_names_left_by_a_killed_run_are_stepped_over(self):
        # A killed run with the same process id (in a container it is often 1) left temporary
        # files under the first names this run takes.
        d = Folder(self)
        p = d.write("doc.txt", b"old")
        with Invoke() as q:
            stale = [f".doc.txt.quorlix-save-{q.proc.pid}-{n}.tmp" for n in range(3)]
            for name in stale:
                d.write(name, b"stale")
            q.ok("save_file", {"path": p, "content": "new"})
            self.assertEqual(d.read("doc.txt"), b"new")
            self.assertEqual(d.listing(), sorted(["doc.txt", *stale]))
            self.assertEqual({d.read(name) for name in stale}, {b"stale"})


NOBODY = 65534
AS_NOBODY = ("setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups")


def access_acl(user, perm):
    """A POSIX access ACL as the file system stores it: the owner rw, `user` with `perm`, the
    owning group and the mask r, others nothing."""
    none = 0xFFFFFFFF
    entries = [(0x01, 6, none), (0x02, perm, user), (0x04, 4, none), (0x10, 4, none), (0x20, 0, none)]
    return struct.pack("<I", 2) + b"".join(struct.pack("<HHI", *e) for e in entries)


def identity(path):
    """What a save must keep of a file but its content: owner, group, mode, links, attributes."""
    st = os.stat(path)
    attributes = {name: os.getxattr(path, name) for name in os.listxattr(path)}
    return (st.st_uid, st.st_gid, stat.S_IMODE(st.st_mode), st.st_nlink, attributes)


class Ownership(unittest.TestCase):
    """Saves as root and as the unprivileged user, in a folder both may write in."""

    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("needs root, to make files of two owners and to act as the unprivileged user")
        self.d = Folder(self)
        os.chmod(self.d.path, 0o777)

    def make(self, name, data, owner, group, mode):
        p = self.d.write(name, data)
        os.chown(p, owner, group)
        os.chmod(p, mode)
        return p

    def test_a_file_the_user_may_not_write_is_refused(self):
        theirs = self.make("root.txt", b"root's", 0, 0, 0o644)
        mine = self.make("mine.txt", b"old", NOBODY, NOBODY, 0o444)
        before = (self.d.state("root.txt"), identity(theirs))
        with Invoke(wrapper=AS_NOBODY) as q:
            self.assertEqual(q.err("save_file", {"path": theirs, "content": "mine now"}),
                             f"cannot replace {theirs}: Permission denied (os error 13)")
            self.assertEqual((self.d.state("root.txt"), identity(theirs)), before)
            # A read-only file of the user's own stays the user's to save (and stays read-only).
            q.ok("save_file", {"path": mine, "content": "new"})
            self.assertEqual(self.d.read("mine.txt"), b"new")
            self.assertEqual(identity(mine), (NOBODY, NOBODY, 0o444, 1, {}))

    # name, owner, group, mode, a second link, attributes
    CASES = [
        ("the user's file", NOBODY, NOBODY, 0o640, False, {}),
        ("root's writable file", 0, 0, 0o666, False, {}),
        ("attributes and an ACL", NOBODY, NOBODY, 0o640, False,
         {"user.origin": b"camera", "system.posix_acl_access": access_acl(4242, 4)}),
        ("root's file with a second link", 0, 0, 0o666, True, {"user.origin": b"scanner"}),
    ]

    def test_owner_group_attributes_and_links_outlive_the_save(self):
        for saver, wrapper in (("root", ()), ("the user", AS_NOBODY)):
            for name, owner, group, mode, second_link, attributes in self.CASES:
                with self.subTest(case=name, saver=saver):
                    p = self.make("doc.txt", b"".join(b"old %d\n" % i for i in range(100)), owner, group, mode)
                    for key, value in attributes.items():
                        os.setxattr(p, key, value)
                    other = os.path.join(self.d.path, "other.txt")
                    if second_link:
                        os.link(p, other)
                    before, inode = identity(p), os.stat(p).st_ino
                    text = "".join(f"new {i}\n" for i in range(3000))
                    with Invoke(wrapper=wrapper) as q:
                        opened = q.ok("open_file", {"path": p})
                        r = q.ok("save_file", {"path": p, "content": text, "expectedBaseline": opened["baseline"]})
                        self.assertEqual(identity(p), before)
                        self.assertEqual(r["baseline"]["stamp"], stamp(p))
                        in_place = second_link or (saver != "root" and owner != NOBODY)
                        self.assertEqual(os.stat(p).st_ino == inode, in_place)
                        self.assertEqual(q.ok("get_line_range", {"path": p, "startLine": 2999, "endLine": 3000})["lines"],
                                         ["new 2999"])
                    self.assertEqual(self.d.read("doc.txt"), text.encode())
                    if second_link:
                        self.assertEqual(self.d.read("other.txt"), text.encode())
                        os.unlink(other)
                    self.assertEqual(self.d.listing(), ["doc.txt"])

if __name__ == "__main__":
    unittest.main()
