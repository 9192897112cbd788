"""Source files of public projects, loaded whole and edited by keys at seeded places: once typing
pauses, the colours of the compared lines are those of the same text opened fresh in another tab,
each line looked at on screen once the page has settled. The runs are ones whose colours drifted
from the text; the page's Vitest runs many more seeds of the same edits without the program."""
import os
import shutil
import tempfile
import time
import unittest

from test_page import CTRL, ELEMENT, Page

SOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "web", "src", "testing", "sources")
VIEW = "document.querySelector('.cm-content').cmTile.root.view"
SHIFT = "\ue008"
RELEASE = "\ue000"


def random(seed):
    """The page's Vitest's generator (mulberry32), so that a seed makes the same edits in both."""
    state = seed & 0xFFFFFFFF

    def imul(a, b):
        return (a * b) & 0xFFFFFFFF

    def next_value():
        nonlocal state
        state = (state + 0x6D2B79F5) & 0xFFFFFFFF
        t = imul(state ^ (state >> 15), state | 1)
        t ^= (t + imul(t ^ (t >> 7), t | 61)) & 0xFFFFFFFF
        return ((t ^ (t >> 14)) & 0xFFFFFFFF) / 4294967296

    return next_value


# Puts the cursor at a random place of lines `first`..`last` of the text as it is now: a line,
# then a column in it; gives the editor's content, for the keys that follow.
PLACE = f"""const v = {VIEW}; const [a, b, first, last] = arguments; const d = v.state.doc;
const line = d.line(Math.min(first + Math.floor(a * (last - first + 1)), d.lines));
v.dispatch({{selection: {{anchor: line.from + Math.floor(b * (line.length + 1))}}, scrollIntoView: true}});
v.focus(); return v.contentDOM;"""

# What a user types: a new line, text that opens or closes strings, comments and brackets,
# Backspace, Delete, and a whole line deleted.
EDITS = ["\ue007", "{ x = 1; }", '"abc', "/* open ", " */", "// note", "f(a, [b", "'q", "\ue003", "\ue017",
         CTRL + SHIFT + "k" + RELEASE]

# The classes and texts of lines `from`..`to` as drawn, each line read while it is on screen:
# page by page, each page once it has stayed the same for a while and the editor's parse has
# stopped. (The line holding the cursor stays drawn when scrolled away, without colours; only
# lines inside the scroller's box count.)
DRAWN = f"""const [from, to] = arguments; const done = arguments[arguments.length - 1];
const v = {VIEW};
const frame = () => new Promise(r => requestAnimationFrame(() => r()));
const sleep = ms => new Promise(r => setTimeout(r, ms));
const parsing = () => v.plugins.some(p => p.value && typeof p.value.isWorking === 'function' && p.value.isWorking());
const snap = () => {{
  const out = {{}}; const box = v.scrollDOM.getBoundingClientRect();
  for (const el of v.contentDOM.querySelectorAll('.cm-line')) {{
    const r = el.getBoundingClientRect();
    if (r.bottom <= box.top || r.top >= box.bottom) continue;
    const n = v.state.doc.lineAt(v.posAtDOM(el)).number;
    if (n < from || n > to) continue;
    const parts = [];
    const walk = (node, cls) => {{
      for (const c of node.childNodes) {{
        if (c.nodeType === 3) {{ if (c.data) parts.push(cls + ':' + c.data); }}
        else walk(c, typeof c.className === 'string' && c.className ? (cls ? cls + ' ' : '') + c.className : cls);
      }}
    }};
    walk(el, '');
    out[n] = parts.join('|');
  }}
  return out;
}};
(async () => {{
  const lines = {{}};
  v.dispatch({{effects: v.constructor.scrollIntoView(v.state.doc.line(from).from, {{y: 'start'}})}});
  for (;;) {{
    await frame(); await frame();
    let seen = JSON.stringify(snap()), still = 0;
    while (still < 3) {{
      await sleep(50); await frame();
      const now = JSON.stringify(snap());
      still = now === seen && !parsing() ? still + 1 : 0;
      seen = now;
    }}
    Object.assign(lines, JSON.parse(seen));
    const s = v.scrollDOM;
    if (lines[to] !== undefined || s.scrollTop + s.clientHeight >= s.scrollHeight - 2) break;
    s.scrollTop += s.clientHeight * 0.9;
  }}
  done(lines);
}})();"""

# file, seed, number of edits, and the lines edited: the lines compared are those, and as many
# again below them, of the edited text.
RUNS = [
    ("command.go", 7, 10, 100, 160),
    ("lparser.c", 12, 25, 200, 260),
    ("response.js", 12, 25, 200, 260),
    ("options.py", 11, 25, 500, 560),
    ("build.yml", 17, 25, 180, 240),
]


class ColoursAfterEdits(unittest.TestCase):
    def test_edited_files_against_fresh_opens(self):
        # A short name: each file's path is typed, key by key, at each of the ten opens.
        home = tempfile.mkdtemp(prefix="qx-")
        try:
            os.makedirs(os.path.join(home, "edited"))
            os.makedirs(os.path.join(home, "fresh"))
            s = Page(home=home)
            try:
                s.wait_ready()
                # Smaller text: more lines to a screen, fewer screens to look at.
                for _ in range(4):
                    s.type(".cm-content", CTRL + "-" + RELEASE)
                for name, seed, count, first, last in RUNS:
                    with self.subTest(file=name, seed=seed):
                        self.run_one(s, home, name, seed, count, first, last)
            finally:
                s.close()
        finally:
            shutil.rmtree(home, ignore_errors=True)

    def open_path(self, s, path):
        s.type(".cm-content", CTRL + "\ue00a" + "o" + RELEASE)
        s.wait_for("return !!document.querySelector('.quorlix-openpath-input')")
        s.type(".quorlix-openpath-input", path + "\ue007")
        with open(path, encoding="utf-8", newline="") as f:
            size = len(f.read().encode("utf-16-le")) // 2
        title = "document.querySelector('.quorlix-tab[data-active=\"true\"] .quorlix-tab-title').textContent"
        s.wait_for(f"return {title} === {os.path.basename(path)!r} && !!document.querySelector('.cm-content[data-language]') && "
                   f"{VIEW}.state.doc.length === {size} && !{VIEW}.state.readOnly", 60)
        # Opened fresh: nothing is pressed until its colours have settled.
        time.sleep(1)

    def run_one(self, s, home, name, seed, count, first, last):
        edited = os.path.join(home, "edited", name)
        shutil.copy(os.path.join(SOURCES, name), edited)
        self.open_path(s, edited)
        pick = random(seed)
        for _ in range(count):
            content = s.execute(PLACE, pick(), pick(), first, last)
            s.type_into(content[ELEMENT], EDITS[int(pick() * len(EDITS))])
        text = s.execute(f"return {VIEW}.state.doc.toString()")
        last = min(first + 2 * (last - first), text.count("\n") + 1)
        # The pause: nothing is pressed from here on.
        time.sleep(1)
        got = s.execute_async(DRAWN, first, last)
        fresh = os.path.join(home, "fresh", name)
        with open(fresh, "w", encoding="utf-8", newline="") as f:
            f.write(text)
        self.open_path(s, fresh)
        want = s.execute_async(DRAWN, first, last)
        self.assertEqual(len(want), last - first + 1)
        differ = sorted(int(n) for n in want if want[n] != got.get(n))
        print(f"{name} seed {seed}: {len(differ)} of {len(want)} lines differ", flush=True)
        self.assertEqual([(n, got.get(str(n)), want[str(n)]) for n in differ[:3]], [])


if __name__ == "__main__":
    unittest.main()
