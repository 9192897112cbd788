"""Windowed code files whose incremental parse goes wrong: once typing pauses, the colours on
screen become those of a fresh highlight of the same text. How soon is the page benchmark's
figure (bench/page), not this test's."""
import os
import shutil
import tempfile
import unittest

from test_page import CTRL, Page

# The page's native marks and a fresh highlight of the same text, both as sorted
# [from, to, class] lists (the files are ASCII, so byte offsets are positions). Answers the
# milliseconds from the text's last change (paging may still bring lines) until they first
# agreed, or -1 after `arguments[0]` ms without agreeing.
SAME_AS_FRESH = """
const [limit, key] = arguments; const done = arguments[arguments.length - 1];
const view = document.querySelector('.cm-content').cmTile.root.view;
const Editor = view.constructor;
let start = performance.now();
let doc = view.state.doc;
const marks = () => {
  const out = [];
  for (const d of view.state.facet(Editor.decorations)) {
    const set = typeof d === 'function' ? d(view) : d;
    set.between(0, view.state.doc.length, (f, t, v) => {
      const c = v.spec && v.spec.class;
      if (c && c.startsWith('cm-ts-')) out.push(`${f}-${t}:${c}`);
    });
  }
  return out.sort();
};
const round = async () => {
  if (view.state.doc !== doc) {
    doc = view.state.doc;
    start = performance.now();
  }
  const text = view.state.doc.toString();
  const fresh = await window.__QUORLIX_INTERNALS__.invoke('get_syntax_highlights', {path: key, source: text});
  const want = fresh.tokens.filter(t => t.endByte > t.startByte)
    .map(t => `${t.startByte}-${t.endByte}:cm-ts-${t.capture.split('.')[0]}`).sort();
  const got = marks();
  if (text === view.state.doc.toString() && got.length === want.length && got.every((m, i) => m === want[i]))
    return done(performance.now() - start);
  if (performance.now() - start > limit) return done(-1);
  setTimeout(round, 20);
};
round();
"""


def lines_in_window(s):
    return s.execute("return document.querySelector('.cm-content').cmTile.root.view.state.doc.lines")


class NativeHighlightAfterAPause(unittest.TestCase):
    def run_file(self, name, line, check):
        home = tempfile.mkdtemp(prefix="quorlix-e2e-pause-")
        try:
            path = os.path.join(home, name)
            # Past the 64 MiB that load whole, so the file is shown as a window of its lines.
            with open(path, "wb") as f:
                n = 0
                while f.tell() <= 66 * 1024 * 1024:
                    f.write(b"".join(line(i) for i in range(n, n + 100_000)))
                    n += 100_000
            s = Page(args=[path], home=home)
            try:
                s.wait_ready()
                s.wait_for("return !!document.querySelector('.quorlix-status-degraded-badge') && "
                           "!document.querySelector('.quorlix-doc-status') && "
                           "!!document.querySelector('.cm-content .cm-ts-keyword')", timeout=120)
                check(s)
            finally:
                s.close()
        finally:
            shutil.rmtree(home, ignore_errors=True)

    def go_to_line(self, s, number):
        s.type(".cm-content", CTRL + "g")
        s.wait_for("return document.activeElement && document.activeElement.classList.contains('quorlix-goto-input')")
        s.type(".quorlix-goto-input", f"{number}\ue007")
        s.wait_for("return document.activeElement && document.activeElement.classList.contains('cm-content')")

    def assert_right_after_the_pause(self, s, key):
        # Only a page that never puts the colours right waits out a minute; how soon they are right
        # is the page benchmark's figure.
        s._request("POST", "/timeouts", {"script": 90_000}, session=True)
        elapsed = s.execute_async(SAME_AS_FRESH, 60_000, key)
        self.assertGreaterEqual(elapsed, 0, "the colours never became those of a fresh highlight")
        print(f"right after {elapsed:.0f} ms", flush=True)

    def test_a_python_string_open_at_the_window_end_then_scrolled_past(self):
        def check(s):
            shown = lines_in_window(s)
            last = s.execute("const d = document.querySelector('.cm-content').cmTile.root.view.state.doc;"
                             "return d.line(d.lines).text")
            print(f"window of {shown} lines ending {last!r}", flush=True)
            # Scrolled past the end: the next lines of the file, closing the string, come in as an
            # edit at the window's end.
            s.wait_for("const v = document.querySelector('.cm-content').cmTile.root.view;"
                       "v.scrollDOM.scrollTop = v.scrollDOM.scrollHeight;"
                       f"return v.state.doc.lines > {shown}", timeout=60)
            self.assert_right_after_the_pause(s, "e2e-fresh:/pause/a.py")

        # Long strings, so that the window ends inside one.
        doc = b"No Python documentation found.\n" * 40
        self.run_file("big.py", lambda i: b"def f%07d():\n    if x:\n        y = '''\n" % i + doc + b"more.'''\ny = 1\n", check)

    def test_a_rust_comment_opened_inside_a_comment(self):
        def check(s):
            self.go_to_line(s, 4)
            # Inside "/* outer comment */": block comments nest, so this one runs to the window's end.
            s.type(".cm-content", "\ue014" * 13 + "/*")
            s.wait_for("return document.querySelector('.cm-content').cmTile.root.view.state.doc.line(4).text"
                       ".includes('outer /*comment')")
            self.assert_right_after_the_pause(s, "e2e-fresh:/pause/a.rs")

        self.run_file("big.rs", lambda i: b"// top\nfn f%07d() {\n    let c: S = ();\n    /* outer comment */\n    let d = %d;\n}\n" % (i, i),
                      check)


if __name__ == "__main__":
    unittest.main()
