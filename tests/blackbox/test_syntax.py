"""Language detection and the highlight commands as the page sees them."""
import json
import subprocess
import unittest

from harness import INVOKE, Invoke

UNSUPPORTED = {"supported": False, "language": None, "tokens": [], "changedRange": None}


def invalid(key, cmd, cause):
    return f"invalid args `{key}` for command `{cmd}`: {cause}"


def span(source, needle, nth=0):
    """Byte range of the nth occurrence of needle in source (UTF-8)."""
    data, pat = source.encode(), needle.encode()
    at = -1
    for _ in range(nth + 1):
        at = data.find(pat, at + 1)
        assert at >= 0, f"{needle!r} not in sample"
    return at, at + len(pat)


def tokens_of(reply):
    return [(t["startByte"], t["endByte"], t["capture"]) for t in reply["tokens"]]


def edit_for(old, new, start, old_end, new_end):
    """The nine-field edit replacing old[start:old_end] (bytes) so that the text reads new."""
    def pos(text, at):
        head = text.encode()[:at]
        row = head.count(b"\n")
        return row, at - (head.rfind(b"\n") + 1)
    (sr, sc), (oer, oec), (ner, nec) = pos(old, start), pos(old, old_end), pos(new, new_end)
    return {"startByte": start, "oldEndByte": old_end, "newEndByte": new_end, "startRow": sr, "startCol": sc,
            "oldEndRow": oer, "oldEndCol": oec, "newEndRow": ner, "newEndCol": nec}


def page_marks(tokens):
    """The marks the page draws for tokens: the ones that are not empty, in order."""
    return sorted((t["startByte"], t["endByte"], t["capture"]) for t in tokens if t["endByte"] > t["startByte"])


def patched_marks(marks, edit, reply):
    """The page's marks after an edit and its reply: each mark mapped through the edit (it does
    not grow at either end and goes once empty), those touching the changed range (ends
    included) dropped, and the reply's tokens touching it added."""
    start, old_end, new_end = edit["startByte"], edit["oldEndByte"], edit["newEndByte"]

    def move(pos, assoc):
        if pos < start:
            return pos
        if pos > old_end:
            return pos - old_end + new_end
        if old_end == start:
            return start if assoc < 0 else new_end
        if pos == start:
            return start
        return new_end if pos == old_end or assoc > 0 else start

    lo, hi = reply["changedRange"]["startByte"], reply["changedRange"]["endByte"]
    kept = [(move(a, 1), move(b, -1), c) for a, b, c in marks]
    kept = [(a, b, c) for a, b, c in kept if b > a and (b < lo or a > hi)]
    return sorted(kept + [m for m in page_marks(reply["tokens"]) if m[1] >= lo and m[0] <= hi])


# file name, label, sample, [(needle, capture)]: a keyword, a string, a comment and, where the
# grammar's query has one, a capture decided by a predicate.
SAMPLES = [
    ("a.rs", "Rust", 'fn main() {\n    let s = "hi"; // note\n    let v = Vec::new();\n}\n',
     [("fn", "keyword"), ('"hi"', "string"), ("// note", "comment"), ("Vec", "constructor")]),
    ("a.js", "JavaScript", 'function f(a) {\n  const s = "hi"; // note\n  return console.log(s);\n}\n',
     [("function", "keyword"), ('"hi"', "string"), ("// note", "comment"), ("console", "variable.builtin")]),
    ("a.ts", "TypeScript", "interface P { name: string; }\nfunction f(x: P): void { return new Foo(); }\n",
     [("interface", "keyword"), ("string", "type.builtin"), ("Foo", "type")]),
    ("a.tsx", "Tsx", "let e = <div>{n as number}</div>;\nlet y = Bar;\n",
     [("number", "type.builtin"), ("Bar", "type")]),
    ("a.py", "Python", 'def f(x):\n    # note\n    return len("hi")\n\nclass A:\n    pass\n',
     [("def", "keyword"), ('"hi"', "string"), ("# note", "comment"), ("len", "function.builtin")]),
    ("a.json", "Json", '{"key": "value", "n": 1, "t": true}\n',
     [('"key"', "string.special.key"), ('"value"', "string"), ("1", "number"), ("true", "constant.builtin")]),
    ("a.go", "Go", 'package main\n\n// note\nfunc main() {\n\ts := "hi"\n\tprintln(len(s))\n}\n',
     [("package", "keyword"), ('"hi"', "string"), ("// note", "comment"), ("len", "function.builtin")]),
    ("a.c", "C", '#include <stdio.h>\n/* note */\nint main(void) {\n  return printf("hi") + MAX;\n}\n',
     [("return", "keyword"), ('"hi"', "string"), ("/* note */", "comment"), ("MAX", "constant")]),
    ("a.cpp", "Cpp", '// note\nnamespace n {\nclass A { public: int x = nullptr; };\n}\nauto s = Foo::f("hi");\n',
     [("class", "keyword"), ('"hi"', "string"), ("// note", "comment"), ("nullptr", "constant"), ("Foo", "type")]),
    ("a.java", "Java", '// note\npublic class A {\n  static final int MAX = 1;\n  String s = "hi";\n}\n',
     [("class", "keyword"), ('"hi"', "string"), ("// note", "comment"), ("MAX", "constant")]),
    ("a.rb", "Ruby", '# note\ndef f(x)\n  puts "hi"\n  __FILE__\nend\n',
     [("def", "keyword"), ('"hi"', "string"), ("# note", "comment"), ("__FILE__", "constant.builtin")]),
    ("a.php", "Php", '<?php\n// note\nclass A {\n  function __construct() { echo "hi"; return $this; }\n}\n',
     [("function", "keyword"), ('"hi"', "string"), ("// note", "comment"), ("__construct", "constructor"),
      ("this", "variable.builtin")]),
    ("a.sh", "Shell", '#!/bin/sh\n# note\nif [ -n "$HOME" ]; then\n  ls -la "hi"\nfi\n',
     [("if", "keyword"), ('"hi"', "string"), ("# note", "comment"), ("-la", "constant")]),
    ("a.yaml", "Yaml", '# note\nkey: "value"\nlist:\n  - 1\n  - true\n',
     [("key", "property"), ('"value"', "string"), ("# note", "comment"), ("true", "boolean")]),
    ("a.toml", "Toml", '# note\n[table]\nkey = "value"\nn = 1\n',
     [("table", "type"), ('"value"', "string"), ("# note", "comment"), ("1", "number")]),
    ("a.html", "Html", '<!-- note -->\n<div class="x">hi</div>\n',
     [("div", "tag"), ("class", "attribute"), ("<!-- note -->", "comment")]),
    ("a.css", "Css", '/* note */\n.a { --main: 1px; color: red; }\n@media screen {}\n',
     [("@media", "keyword"), ("/* note */", "comment"), ("--main", "variable"), ("color", "property")]),
    ("a.sql", "Sql", "-- note\nSELECT name FROM users WHERE id = 'x';\n",
     [("SELECT", "keyword"), ("'x'", "string"), ("-- note", "comment")]),
]


class Detection(unittest.TestCase):
    def test_names_and_overrides(self):
        cases = [
            ({"path": "/src/main.rs"}, {"language": "Rust", "confidence": 0.95,
                                        "candidates": [{"language": "Rust", "confidence": 0.95}]}),
            ({"path": "/src/x.rs/"}, {"language": "Rust", "confidence": 0.95,
                                      "candidates": [{"language": "Rust", "confidence": 0.95}]}),
            ({"path": "/inc/a.h"}, {"language": "C", "confidence": 0.4, "candidates": [
                {"language": "C", "confidence": 0.4}, {"language": "C++", "confidence": 0.35},
                {"language": "Objective-C", "confidence": 0.25}]}),
            ({"path": "x.m"}, {"language": "Objective-C", "confidence": 0.5, "candidates": [
                {"language": "Objective-C", "confidence": 0.5}, {"language": "MATLAB", "confidence": 0.3}]}),
            ({"path": "Makefile"}, {"language": "Plain Text", "confidence": 0.3,
                                    "candidates": [{"language": "Plain Text", "confidence": 0.3}]}),
            ({"path": "/"}, {"language": "Plain Text", "confidence": 0.3,
                             "candidates": [{"language": "Plain Text", "confidence": 0.3}]}),
            ({"path": "a.rs", "override": "Kotlin"}, {"language": "Kotlin", "confidence": 1.0,
                                                      "candidates": [{"language": "Kotlin", "confidence": 1.0}]}),
            ({"path": "a.rs", "override": ""}, {"language": "", "confidence": 1.0,
                                                "candidates": [{"language": "", "confidence": 1.0}]}),
            ({"path": "a.rs", "override": None}, {"language": "Rust", "confidence": 0.95,
                                                  "candidates": [{"language": "Rust", "confidence": 0.95}]}),
        ]
        with Invoke() as q:
            for args, expected in cases:
                self.assertEqual(q.ok("detect_language", args), expected, args)

    def test_whole_numbers_keep_their_point(self):
        # The harness decodes JSON, where 1 == 1.0; the raw line must say 1.0.
        out = subprocess.run([INVOKE], input=json.dumps({"id": 1, "cmd": "detect_language",
                                                         "args": {"path": "a", "override": "Go"}}) + "\n",
                             capture_output=True, text=True, timeout=60).stdout
        self.assertIn('"confidence":1.0', out.replace(" ", ""))


class Highlights(unittest.TestCase):
    def test_every_grammar_names_its_constructs(self):
        with Invoke() as q:
            for name, label, source, expected in SAMPLES:
                with self.subTest(name):
                    reply = q.ok("get_syntax_highlights", {"path": f"/w/{name}", "source": source})
                    self.assertTrue(reply["supported"])
                    self.assertEqual(reply["language"], label)
                    self.assertIsNone(reply["changedRange"])
                    tokens = tokens_of(reply)
                    self.assertEqual(tokens, sorted(tokens, key=lambda t: (t[0], t[1])))
                    for needle, capture in expected:
                        start, end = span(source, needle)
                        self.assertIn((start, end, capture), tokens, needle)

    def test_typescript_has_no_string_or_comment_tokens(self):
        with Invoke() as q:
            reply = q.ok("get_syntax_highlights", {"path": "x.ts", "source": '// c\nlet s: string = "x";\n'})
            captures = {t["capture"] for t in reply["tokens"]}
            self.assertNotIn("string", captures)
            self.assertNotIn("comment", captures)
            self.assertIn("type.builtin", captures)

    def test_unsupported_languages_answer_exactly(self):
        with Invoke() as q:
            for args in [{"path": "notes.md", "source": "# x\n"},
                         {"path": "a.rs", "source": "fn f() {}", "languageOverride": "Kotlin"},
                         {"path": "Makefile", "source": "all:\n"},
                         {"path": "a.m", "source": "@interface A\n@end\n"}]:
                self.assertEqual(q.ok("get_syntax_highlights", args), UNSUPPORTED, args)

    def test_window_override_and_head(self):
        with Invoke() as q:
            source = "// " + "x" * 200 + "\nfn f() {}\n"
            reply = q.ok("get_syntax_highlights", {"path": "w.rs", "source": source, "startByte": 100, "endByte": 200})
            self.assertEqual(reply["tokens"], [{"startByte": 0, "endByte": 203, "capture": "comment"}])
            reply = q.ok("get_syntax_highlights", {"path": "untitled-1", "source": "let a = <b/>;",
                                                   "languageOverride": "JavaScript (JSX)"})
            self.assertEqual(reply["language"], "JavaScript")
            # A .h file with C++ markers is highlighted as C++; byte 4,096 inside a character is fine.
            head = " " * 4094 + "\u20ac class A { public: };\n"
            self.assertEqual(q.ok("get_syntax_highlights", {"path": "a.h", "source": head})["language"], "C")
            self.assertEqual(q.ok("get_syntax_highlights",
                                  {"path": "b.h", "source": "class A { public: int x; };"})["language"], "Cpp")

    def test_argument_errors(self):
        with Invoke() as q:
            self.assertEqual(q.err("get_syntax_highlights", {"path": "a.rs"}),
                             invalid("source", "get_syntax_highlights",
                                     "command get_syntax_highlights missing required key source"))
            self.assertEqual(q.err("get_syntax_highlights", {"path": "a.rs", "source": "", "startByte": -1}),
                             invalid("startByte", "get_syntax_highlights",
                                     "invalid value: integer `-1`, expected usize"))


class Edits(unittest.TestCase):
    OLD = 'fn a() {}\nlet s = "abc";\nfn b() {}\n'

    def test_one_line_edit_returns_only_what_it_touched(self):
        new = self.OLD.replace("abc", "abXc")
        at = self.OLD.index("c\"")
        with Invoke() as q:
            full = q.ok("get_syntax_highlights", {"path": "/e/a.rs", "source": self.OLD})
            self.assertEqual(full["language"], "Rust")
            reply = q.ok("apply_syntax_edit", {"path": "/e/a.rs", "newSource": new,
                                               "edit": edit_for(self.OLD, new, at, at, at + 1)})
            # No syntax changed: the range is the edit's own, and only the string meets it.
            self.assertEqual(reply, {"supported": True, "language": None,
                                     "tokens": [{"startByte": span(new, '"abXc"')[0], "endByte": span(new, '"abXc"')[1],
                                                 "capture": "string"}],
                                     "changedRange": {"startByte": at, "endByte": at + 1}})
            # Turning the string into code changes syntax on that line only.
            newer = new.replace('"abXc"', "abXc")
            start = new.index('"abXc"')
            edit = edit_for(new, newer, start, start + 6, start + 4)
            reply = q.ok("apply_syntax_edit", {"path": "/e/a.rs", "newSource": newer, "edit": edit})
            rng = reply["changedRange"]
            self.assertLessEqual(rng["startByte"], start)
            self.assertGreaterEqual(rng["endByte"], start + 4)
            line_end = newer.index("\n", start)
            for t in reply["tokens"]:
                # What touches the range comes too: the page replaces the marks touching it.
                self.assertTrue(t["startByte"] <= rng["endByte"] and t["endByte"] >= rng["startByte"], t)
                self.assertLess(t["startByte"], line_end + 1)
            self.assertNotIn("string", {t["capture"] for t in reply["tokens"]})

    def test_backspace_at_the_end_of_a_token_keeps_its_colour(self):
        # The reply to such a backspace held no token, while the page dropped the shortened
        # token's mark: "fo" and "2." were left uncoloured.
        cases = [("x.js", "x = foo", "foo"), ("n.json", '{"n": 2.5}\n', "2.5"),
                 ("a.rs", "fn f() { let x = a+foo; }\n", "foo")]
        for name, old, needle in cases:
            with self.subTest(old), Invoke() as q:
                marks = page_marks(q.ok("get_syntax_highlights", {"path": "/e/" + name, "source": old})["tokens"])
                end = span(old, needle)[1]
                new = old[:end - 1] + old[end:]
                edit = edit_for(old, new, end - 1, end, end - 1)
                reply = q.ok("apply_syntax_edit", {"path": "/e/" + name, "newSource": new, "edit": edit})
                fresh = q.ok("get_syntax_highlights", {"path": "/fresh/" + name, "source": new})
                self.assertEqual(patched_marks(marks, edit, reply), page_marks(fresh["tokens"]))

    def test_edit_as_array_and_bad_edits(self):
        new = self.OLD.replace("abc", "abXc")
        at = self.OLD.index("c\"")
        e = edit_for(self.OLD, new, at, at, at + 1)
        keys = ["startByte", "oldEndByte", "newEndByte", "startRow", "startCol", "oldEndRow", "oldEndCol",
                "newEndRow", "newEndCol"]
        with Invoke() as q:
            q.ok("get_syntax_highlights", {"path": "k.rs", "source": self.OLD})
            self.assertEqual(q.err("apply_syntax_edit", {"path": "k.rs", "newSource": new,
                                                         "edit": [e[k] for k in keys][:8]}),
                             invalid("edit", "apply_syntax_edit",
                                     "invalid length 8, expected struct SyntaxEdit with 9 elements"))
            partial = {k: e[k] for k in keys[:8]}
            self.assertEqual(q.err("apply_syntax_edit", {"path": "k.rs", "newSource": new, "edit": partial}),
                             invalid("edit", "apply_syntax_edit", "missing field `newEndCol`"))
            self.assertEqual(q.err("apply_syntax_edit", {"path": "k.rs", "newSource": new, "edit": "x"}),
                             invalid("edit", "apply_syntax_edit", 'invalid type: string "x", expected struct SyntaxEdit'))
            # The rejected calls left the tree as it was: the same edit as an array still applies.
            reply = q.ok("apply_syntax_edit", {"path": "k.rs", "newSource": new, "edit": [e[k] for k in keys]})
            self.assertEqual(reply["changedRange"], {"startByte": at, "endByte": at + 1})

    def test_edits_that_do_not_fit_the_text_are_refused(self):
        # The parser trusts an edit entirely: one reaching past the end of the text its tree was
        # parsed from, then one starting after its own end, sent it round in circles for good, and
        # every later syntax call of every window went unanswered.
        old = ('fn a() {}\nlet s = "abc";\nfn b() {}\n' * 6)[:190]
        at = old.index("c\"")
        new = old[:at] + "X" + old[at:]
        good = edit_for(old, new, at, at, at + 1)
        row, col = good["startRow"], good["startCol"]
        cases = [
            # (changed fields, the refusal's cause)
            ({"startByte": 29, "oldEndByte": 300, "newEndByte": 300},
             "invalid value: integer `300`, expected oldEndByte at most 190, the length of the text last parsed"),
            ({"startByte": 60, "oldEndByte": 40, "newEndByte": 60},
             "invalid value: integer `40`, expected oldEndByte at least startByte (60)"),
            ({"newEndByte": len(new) + 1},
             f"invalid value: integer `{len(new) + 1}`, expected newEndByte at most {len(new)}, the length of the new text"),
            ({"newEndByte": at + 2, "newEndCol": col + 2},
             "invalid value: integer `%d`, expected newEndByte to leave as many bytes after it in the new text as "
             "oldEndByte leaves in the text last parsed (%d)" % (at + 2, len(old) - at)),
            ({"startByte": 2 ** 32, "oldEndByte": 2 ** 32},
             "invalid value: integer `4294967296`, expected startByte at most 4294967295"),
            ({"startRow": row + 1}, f"invalid value: integer `{row + 1}`, expected startRow {row}"),
            ({"startCol": col + 1}, f"invalid value: integer `{col + 1}`, expected startCol {col}"),
            ({"oldEndRow": row - 1}, f"invalid value: integer `{row - 1}`, expected oldEndRow {row}"),
            ({"oldEndCol": col + 1}, f"invalid value: integer `{col + 1}`, expected oldEndCol {col}"),
            ({"newEndRow": row + 1}, f"invalid value: integer `{row + 1}`, expected newEndRow {row}"),
            ({"newEndCol": col}, f"invalid value: integer `{col}`, expected newEndCol {col + 1}"),
        ]
        with Invoke() as q:
            q.ok("get_syntax_highlights", {"path": "/e/fit.rs", "source": old})
            for changes, cause in cases:
                with self.subTest(changes):
                    self.assertEqual(q.err("apply_syntax_edit", {"path": "/e/fit.rs", "newSource": new,
                                                                 "edit": dict(good, **changes)}, timeout=30),
                                     invalid("edit", "apply_syntax_edit", cause))
            # Refused edits changed nothing: the true edit still applies to the tree as it was.
            reply = q.ok("apply_syntax_edit", {"path": "/e/fit.rs", "newSource": new, "edit": good}, timeout=30)
            self.assertEqual(reply["changedRange"], {"startByte": at, "endByte": at + 1})
            self.assertEqual(q.ok("detect_language", {"path": "a.rs"}, timeout=30)["language"], "Rust")

    def test_lone_surrogates_in_an_edit_read_as_the_replacement_character(self):
        # The page's UTF-16 text may hold half a pair; the host reads it as U+FFFD, three bytes,
        # as the page counts it, and every later edit still meets the engine's text.
        def as_read(text):
            return text.encode("utf-16-le", "surrogatepass").decode("utf-16-le", "replace")

        old = 'fn a() {}\nlet s = "ab";\nfn b() {}\n'
        steps = [
            'fn a() {}\nlet s = "a\ud800b";\nfn b() {}\n',  # a high half alone
            'fn a() {}\nlet s = "a\ud800\udc00b";\nfn b() {}\n',  # its other half: now one pair
            'fn a() {}\nlet s = "a\ud800\udc00b\udc00";\nfn b() {}\n',  # a low half alone, after the pair
        ]
        with Invoke() as q:
            q.ok("get_syntax_highlights", {"path": "/e/s.rs", "source": old})
            for new in steps:
                before, after = as_read(old).encode(), as_read(new).encode()
                # The bytes that changed: the common head and tail of the two texts as read.
                start = 0
                while start < min(len(before), len(after)) and before[start] == after[start]:
                    start += 1
                tail = 0
                while tail < min(len(before), len(after)) - start and before[-1 - tail] == after[-1 - tail]:
                    tail += 1
                edit = edit_for(as_read(old), as_read(new), start, len(before) - tail, len(after) - tail)
                reply = q.call("apply_syntax_edit", {"path": "/e/s.rs", "newSource": new, "edit": edit}, timeout=20)
                self.assertEqual(reply[0], "ok", reply)
                string = span(as_read(new), '"' + as_read(new).split('"')[1] + '"')
                self.assertIn((string[0], string[1], "string"), tokens_of(reply[1]))
                fresh = q.ok("get_syntax_highlights", {"path": "/e/fresh.rs", "source": as_read(new)})
                self.assertEqual(sorted(tokens_of(fresh)), sorted(tokens_of(q.ok("get_syntax_highlights",
                                                                                {"path": "/e/s2.rs", "source": new}))))
                old = new

    def test_unknown_and_forgotten_keys_start_over(self):
        source = 'package main\nfunc main() { println(len("x")) }\n'
        with Invoke() as q:
            fresh = q.ok("get_syntax_highlights", {"path": "/g/main.go", "source": source})
            self.assertIsNone(q.ok("forget_syntax_state", {"path": "/g/main.go"}))
            self.assertIsNone(q.ok("forget_syntax_state", {"path": "/never/seen"}))
            bogus = edit_for(source, source, 3, 3, 3)
            reply = q.ok("apply_syntax_edit", {"path": "/g/main.go", "newSource": source, "edit": bogus})
            self.assertEqual(reply, dict(fresh, changedRange={"startByte": 0, "endByte": len(source.encode())}))
            self.assertEqual(q.ok("apply_syntax_edit", {"path": "n.md", "newSource": "# x", "edit": bogus}), UNSUPPORTED)


class Pause(unittest.TestCase):
    """settle_syntax_highlights, sent when typing pauses: the page's marks become those of a
    fresh highlight, whatever the incremental tree made of the edits."""

    def laid(self, marks, settled):
        self.assertTrue(settled["settled"])
        reply = settled["highlights"]
        if reply is None:
            return marks
        if reply["changedRange"] is None:
            return page_marks(reply["tokens"])
        return patched_marks(marks, edit_for("", "", 0, 0, 0), reply)

    def test_the_named_wrong_trees_are_right_after_the_pause(self):
        window = "# top\ndef f():\n    if x:\n        y = '''\nNo Python documentation found.\nUse help() to get it."
        rust = "// top\nfn f() {\n    let c: S = ();\n    /* outer comment */\n    let d = 2;\n}\n"
        cases = [("w.py", window, len(window.encode()), "\nmore.'''\ny = 1\n"), ("c.rs", rust, 48, "/*")]
        for name, old, at, typed in cases:
            with self.subTest(name), Invoke() as q:
                key = "/p/" + name
                marks = page_marks(q.ok("get_syntax_highlights", {"path": key, "source": old})["tokens"])
                new = old.encode()[:at].decode() + typed + old.encode()[at:].decode()
                edit = edit_for(old, new, at, at, at + len(typed.encode()))
                marks = patched_marks(marks, edit, q.ok("apply_syntax_edit", {"path": key, "newSource": new, "edit": edit}))
                fresh = page_marks(q.ok("get_syntax_highlights", {"path": "/fresh/" + name, "source": new})["tokens"])
                self.assertNotEqual(marks, fresh)
                marks = self.laid(marks, q.ok("settle_syntax_highlights", {"path": key, "source": new}))
                self.assertEqual(marks, fresh)
                # Nothing is left to change, and no reply is sent for it.
                self.assertEqual(q.ok("settle_syntax_highlights", {"path": key, "source": new}),
                                 {"settled": True, "highlights": None})

    def test_an_unknown_key_is_highlighted_in_full(self):
        with Invoke() as q:
            fresh = q.ok("get_syntax_highlights", {"path": "/fresh/a.rs", "source": "fn f() {}\n"})
            self.assertEqual(q.ok("settle_syntax_highlights", {"path": "/p/a.rs", "source": "fn f() {}\n"}),
                             {"settled": True, "highlights": fresh})
            self.assertEqual(q.ok("settle_syntax_highlights", {"path": "/p/a.md", "source": "# x"}),
                             {"settled": True, "highlights": UNSUPPORTED})


if __name__ == "__main__":
    unittest.main()
