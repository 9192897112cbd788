"""The command handler as the page sees it: names, argument texts and the run split."""
import json
import os
import subprocess
import tempfile
import unittest

from harness import INVOKE, Invoke


def invalid(key, cmd, cause):
    return f"invalid args `{key}` for command `{cmd}`: {cause}"


class UnknownNames(unittest.TestCase):
    def test_names_must_match_exactly(self):
        with Invoke() as q:
            for name in ["nope", "Open_File", "OPEN_FILE", "get_syntax_state", "open_file_", " open_file", ""]:
                self.assertEqual(q.err(name), f"Command {name} not found")


class ArgumentTexts(unittest.TestCase):
    CASES = [
        ("open_file", {}, invalid("path", "open_file", "command open_file missing required key path")),
        ("open_file", {"path": None}, invalid("path", "open_file", "invalid type: null, expected a string")),
        ("open_file", {"path": 5}, invalid("path", "open_file", "invalid type: integer `5`, expected a string")),
        ("get_line_range", {}, invalid("path", "get_line_range", "command get_line_range missing required key path")),
        ("get_line_range", {"path": "a", "startLine": 1.5, "endLine": 2},
         invalid("startLine", "get_line_range", "invalid type: floating point `1.5`, expected usize")),
        ("get_line_range", {"path": "a", "startLine": 1e3, "endLine": 2},
         invalid("startLine", "get_line_range", "invalid type: floating point `1000.0`, expected usize")),
        ("get_line_range", {"path": "a", "startLine": "3", "endLine": 2},
         invalid("startLine", "get_line_range", 'invalid type: string "3", expected usize')),
        ("get_line_range", {"path": "a", "startLine": -1, "endLine": 2},
         invalid("startLine", "get_line_range", "invalid value: integer `-1`, expected usize")),
        ("sync_view_menu", {"wordWrap": True, "ruler": False, "rulerColumn": 4294967296},
         invalid("rulerColumn", "sync_view_menu", "invalid value: integer `4294967296`, expected u32")),
        ("sync_view_menu", {"wordWrap": 1, "ruler": False, "rulerColumn": 1},
         invalid("wordWrap", "sync_view_menu", "invalid type: integer `1`, expected a boolean")),
        ("open_file", [1, 2], invalid("path", "open_file", "command open_file missing required key path")),
        ("open_file", "x", invalid("path", "open_file", "command open_file missing required key path")),
        # Task commands answer their argument errors from the worker.
        ("save_file", {"path": "/tmp/x"}, invalid("content", "save_file", "command save_file missing required key content")),
        ("make_default_app", {"ids": "txt"}, invalid("ids", "make_default_app", 'invalid type: string "txt", expected a sequence')),
        ("update_download", {"onEvent": "__CHANNEL__:x"},
         "invalid channel value `__CHANNEL__:x`, expected a string in the `__CHANNEL__:ID` format"),
        ("update_download", {"onEvent": 3}, invalid("onEvent", "update_download", "invalid type: integer `3`, expected a string")),
    ]

    def test_each_case(self):
        with Invoke() as q:
            for cmd, args, text in self.CASES:
                with self.subTest(cmd=cmd, args=args):
                    self.assertEqual(q.err(cmd, args), text)

    def test_column_at_u32_max_is_read(self):
        with Invoke() as q:
            kind, value = q.call("sync_view_menu", {"wordWrap": True, "ruler": True, "rulerColumn": 4294967295})
            self.assertFalse(kind == "err" and value.startswith("invalid args"), value)

    def test_commands_without_page_keys_ignore_their_arguments(self):
        with Invoke() as q:
            self.assertEqual(q.ok("quit_cancelled", [1, 2, 3]), None)


class PathsWithANul(unittest.TestCase):
    """The system reads a path up to its first NUL: "a.txt\\0.bak" once saved over a.txt, and
    opening, reading and searching read a.txt. Every argument that names a file or folder
    refuses a NUL before anything touches the disk."""

    def test_every_path_argument_refuses_a_nul(self):
        with tempfile.TemporaryDirectory() as folder:
            real = os.path.join(folder, "a.txt")
            with open(real, "wb") as f:
                f.write(b"precious\n")
            before = os.stat(real)
            bad = real + "\0.bak"
            shown = 'string "' + real + '\\u0000.bak"'
            options = {"isRegex": False, "caseSensitive": False, "wholeWord": False}
            edit = [0] * 9
            tab = {"path": bad, "cursorLine": 0, "cursorColumn": 0, "scrollTop": 0, "mode": "plaintext"}
            cases = [
                ("open_file", {"path": bad}, "path"),
                ("get_line_range", {"path": bad, "startLine": 0, "endLine": 5}, "path"),
                ("release_document", {"path": bad}, "path"),
                ("read_document", {"path": bad}, "path"),
                ("save_file", {"path": bad, "content": "lost"}, "path"),
                ("search_file", {"path": bad, "query": "precious", "options": options, "startOffset": 0,
                                 "maxMatches": 10}, "path"),
                ("resolve_open_path", {"input": bad}, "input"),
                ("complete_path", {"input": bad}, "input"),
                ("export_document", {"source": "# x", "title": "x", "mode": "markdown", "format": "html",
                                     "outPath": bad}, "outPath"),
                ("detect_language", {"path": bad}, "path"),
                ("get_syntax_highlights", {"path": bad, "source": "x"}, "path"),
                ("apply_syntax_edit", {"path": bad, "newSource": "x", "edit": edit}, "path"),
                ("forget_syntax_state", {"path": bad}, "path"),
                ("settle_syntax_highlights", {"path": bad, "source": "x"}, "path"),
            ]
            with Invoke() as q:
                for cmd, args, key in cases:
                    with self.subTest(command=cmd):
                        self.assertEqual(q.err(cmd, args),
                                         invalid(key, cmd, f"invalid value: {shown}, expected a path without a NUL character"))
                # A window save names its source file too; and a tab of the session names its file.
                window = {"startLine": 0, "endLine": 1, "expectedLines": ["precious"], "sourcePath": bad}
                self.assertEqual(q.err("save_file", {"path": os.path.join(folder, "b.txt"), "content": "x", "window": window}),
                                 invalid("window", "save_file", f"invalid value: {shown}, expected a path without a NUL character"))
                self.assertEqual(q.err("report_window_state", {"label": "main", "tabs": [tab], "activeTabIndex": 0}),
                                 invalid("tabs", "report_window_state", f"invalid value: {shown}, expected a path without a NUL character"))
                # The same commands still read a path without one.
                self.assertEqual(q.ok("get_line_range", {"path": real, "startLine": 0, "endLine": 5})["lines"], ["precious"])
            with open(real, "rb") as f:
                self.assertEqual(f.read(), b"precious\n")
            self.assertEqual(os.stat(real).st_mtime_ns, before.st_mtime_ns)
            self.assertEqual(sorted(os.listdir(folder)), ["a.txt"])


class LongInputInErrors(unittest.TestCase):
    """An error once echoed a 10 MB path whole. Quoted input longer than 1,024 bytes keeps its
    first and last 512 bytes around an ellipsis; shorter input is quoted whole."""

    @staticmethod
    def shown(text):
        return text[:512] + "\u2026" + text[-512:] if len(text.encode()) > 1024 else text

    def test_quoted_input_keeps_its_start_and_end(self):
        path = "/tmp/" + "d" * 10_000_000 + "/notes.md"
        near = "/tmp/" + "e" * 1014 + "/x.md"  # 1,024 bytes: quoted whole
        baseline = {"stamp": "1:1.000000000:1", "lossy": False}
        self.assertEqual(len(near), 1024)
        with Invoke() as q:
            for text in (path, near):
                with self.subTest(length=len(text)):
                    self.assertEqual(q.err(text), f"Command {self.shown(text)} not found")
                    self.assertEqual(q.err("get_line_range", {"path": "a", "startLine": text, "endLine": 1}),
                                     invalid("startLine", "get_line_range", f'invalid type: string "{self.shown(text)}", expected usize'))
                    self.assertEqual(q.err("save_file", {"path": text, "content": "x", "expectedBaseline": baseline}),
                                     f"CHANGED_ON_DISK: {self.shown(text)} was changed on disk (by another program, or saved from "
                                     "another Quorlix window or tab) since it was opened or last saved. Nothing was written.")
                    self.assertEqual(q.err("resolve_open_path", {"input": text}),
                                     f"Can't open {self.shown(text)}: File name too long (os error 36)")
                    self.assertEqual(q.err("update_download", {"onEvent": text}),
                                     f"invalid channel value `{self.shown(text)}`, expected a string in the `__CHANNEL__:ID` format")

    def test_cuts_fall_between_characters(self):
        # "€" is three bytes: 512 is no multiple of three, so the cuts move to whole characters.
        text = "\u20ac" * 1000
        with Invoke() as q:
            self.assertEqual(q.err(text), "Command " + "\u20ac" * 170 + "\u2026" + "\u20ac" * 170 + " not found")


class RunKinds(unittest.TestCase):
    """Every command of the page answers, and on the thread of its run kind: a Main command on
    the main thread before the next request is read, any other as a task from a worker (a task
    answers even its argument errors there); the calls that change parse states one at a time,
    in the order they came."""

    MAIN = ["open_file", "release_document", "detect_language", "quit_cancelled", "load_session", "save_session",
            "report_window_state", "open_new_window", "take_pending_open_files", "set_menu_accelerators",
            "sync_theme_menu", "sync_view_menu"]
    SERIAL = ["get_syntax_highlights", "apply_syntax_edit", "forget_syntax_state", "settle_syntax_highlights"]
    TASKS = ["get_line_range", "read_document", "save_file", "search_file", "replace_in_buffer", "resolve_open_path",
             "complete_path", "export_document", "update_check", "update_download", "update_install_and_restart",
             "default_app_status", "make_default_app"] + SERIAL

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        xdg = {name: os.path.join(self.tmp.name, name) for name in ("config", "data", "sys")}
        for folder in xdg.values():
            os.makedirs(folder)
        # Nothing the commands write or read reaches the user's own files.
        self.env = dict(os.environ, HOME=self.tmp.name, QUORLIX_INVOKE_THREADS="1", XDG_CONFIG_HOME=xdg["config"],
                        XDG_DATA_HOME=xdg["data"], XDG_DATA_DIRS=xdg["sys"], XDG_CONFIG_DIRS=xdg["sys"])

    def tearDown(self):
        self.tmp.cleanup()

    def test_every_command_answers_on_the_thread_of_its_run_kind(self):
        expected = {name: "main" for name in self.MAIN} | {name: "worker" for name in self.TASKS}
        with Invoke(env=self.env) as q:
            for name, thread in expected.items():
                with self.subTest(command=name):
                    reply = q.reply(q.send(name, {}))
                    self.assertNotEqual(reply.get("err"), f"Command {name} not found")
                    self.assertEqual(reply["thread"], thread)

    def test_a_main_command_answers_before_the_next_request_is_read(self):
        # Both requests are queued before either runs; the first one's reply is written while it
        # runs on the main thread, so it always comes first.
        with Invoke(env=self.env) as q:
            for name in self.MAIN:
                with self.subTest(command=name):
                    first = q.send(name, {})
                    second = q.send("detect_language", {"path": "a.rs"})
                    order = []
                    while len(order) < 2:
                        q._pump(60)
                        order = [rid for rid in (first, second) if rid in q.replies]
                        if second in q.replies and first not in q.replies:
                            self.fail(f"{name} answered after the request behind it")
                    q.replies.pop(first)
                    q.replies.pop(second)

    def test_parse_state_calls_answer_in_the_order_they_came(self):
        # A large full parse first, then quick calls of the same and another key behind it.
        source = "".join(f"fn f{i}() -> u32 {{ let s = \"text\"; {i} }}\n" for i in range(20000))
        edit = {"startByte": 3, "oldEndByte": 3, "newEndByte": 4, "startRow": 0, "startCol": 3,
                "oldEndRow": 0, "oldEndCol": 3, "newEndRow": 0, "newEndCol": 4}
        calls = [("get_syntax_highlights", {"path": "a.rs", "source": source}),
                 ("apply_syntax_edit", {"path": "a.rs", "newSource": source[:3] + "x" + source[3:], "edit": edit}),
                 ("forget_syntax_state", {"path": "a.rs"}),
                 ("get_syntax_highlights", {"path": "b.rs", "source": "fn b() {}"}),
                 ("forget_syntax_state", {"path": "b.rs"})]
        with Invoke(env=self.env) as q:
            sent = [q.send(name, args) for name, args in calls]
            while not all(rid in q.replies for rid in sent):
                q._pump(120)
            self.assertEqual([rid for rid in q.replies if rid in sent], sent)
            self.assertTrue(all("ok" in q.replies[rid] for rid in sent))
            # The edit met the full parse's tree: it answered for the first line, not the whole text.
            self.assertLess(q.replies[sent[1]]["ok"]["changedRange"]["endByte"], 40)

    def test_without_the_switch_replies_keep_their_shape(self):
        env = dict(self.env)
        del env["QUORLIX_INVOKE_THREADS"]
        with Invoke(env=env) as q:
            self.assertEqual(set(q.reply(q.send("detect_language", {"path": "a.rs"}))), {"id", "ok"})


class Harness(unittest.TestCase):
    def test_bad_request_lines_are_answered_and_the_harness_goes_on(self):
        p = subprocess.run([INVOKE], input='not json\n{"id":7}\n{"id":8,"cmd":"nope"}\n', capture_output=True, text=True, timeout=60)
        lines = [json.loads(l) for l in p.stdout.splitlines()]
        self.assertEqual(p.returncode, 0)
        self.assertEqual(lines[0]["id"], None)
        self.assertEqual(lines[1]["id"], 7)
        self.assertIn("err", lines[1])
        self.assertEqual(lines[2], {"id": 8, "err": "Command nope not found"})

    def test_requests_nested_past_the_limit_are_answered_and_the_harness_goes_on(self):
        def deep(levels, objects=False):
            return ('{"k":' * levels + "1" + "}" * levels) if objects else ("[" * levels + "1" + "]" * levels)
        requests = [
            # 50,000 levels once overflowed the stack when the value was copied: in args, id, any value.
            '{"id":1,"cmd":"open_file","args":{"path":' + deep(50000) + '}}',
            '{"id":' + deep(50000, objects=True) + ',"cmd":"open_file","args":{}}',
            '{"id":3,"cmd":"quit_cancelled","args":{},"window":' + deep(50000) + '}',
            # The request object is the first level; 255 more are still read.
            '{"id":4,"cmd":"quit_cancelled","args":' + deep(255, objects=True) + '}',
            '{"id":5,"cmd":"nope"}',
        ]
        p = subprocess.run([INVOKE], input="\n".join(requests) + "\n", capture_output=True, text=True, timeout=60)
        self.assertEqual(p.returncode, 0, p.stderr[-2000:])
        lines = [json.loads(l) for l in p.stdout.splitlines()]
        self.assertEqual(lines, [
            {"id": None, "err": "JSON nests deeper than 256 levels at byte 295"},
            {"id": None, "err": "JSON nests deeper than 256 levels at byte 1281"},
            {"id": None, "err": "JSON nests deeper than 256 levels at byte 305"},
            {"id": 4, "ok": None},
            {"id": 5, "err": "Command nope not found"},
        ])


if __name__ == "__main__":
    unittest.main()
