"""The command handler as the page sees it: names, argument texts and the run split."""
import json
import subprocess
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
