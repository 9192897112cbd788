"""Page benchmark: the real program under WebKitWebDriver (inside Xvfb when there is no display).

Scenarios, each run on a huge generated log (4 GiB unless QUORLIX_BENCH_HUGE_BYTES says
otherwise) and beside it on a 100 KB file, in the same run:
  open_to_first_lines  time from open_file's answer to the first frame that shows the file's lines
  keystroke_to_frame   p50/p95 over real key presses typed into the middle of the visible text,
                       from the keydown event to the end of the next frame after the edit, while
                       editing (for the huge file: inside a window grown to 4,000 lines)
Targets for the huge file: open under 150 ms, keystroke p95 under 16 ms.

A huge Rust file (QUORLIX_BENCH_RUST_BYTES, 128 MiB by default, lines of about 256 bytes so that a
4,000-line window holds about 1 MiB) is typed into the same way, with native highlighting:
  keystroke_to_frame   as above; target: p95 at most 1.2 times that of the same file opened under a
                       name the page does not highlight ("huge_rust_unhighlighted", a hard link
                       named .txt: the same bytes and lines, no highlighting)
  highlight_requests_per_10_keys  requests sent for ten keys typed as fast as the driver can; target at most 2
  highlight_requests_per_10_keys_30ms  the same for ten keys 30 ms apart (faster than any typist);
                       both bursts are typed into the unhighlighted file too, where they send no
                       requests: their key gaps show how fast the driver's keys reach the page at all
  edit_to_highlight_ms p50/p95 from a single key's keydown to the frame after its highlight answer; target 100 ms
Find on disk in the huge log:
  find_first_page_ms   from Enter in the find field to the frame that shows "1 / 200+" for a common
                       word; target 300 ms
  find_longest_frame_gap_ms  the longest gap between frames while a search of a word that is not in
                       the file reads all of it (the panel must not freeze the editor)

A 5,000-line Markdown document with 50 tables and 100 images (pictures beside it, relative
paths), opened with live rendering, and beside it the same bytes under a .txt name (plain text, no
rendering), in the same run:
  open_to_first_lines  from open_file's answer to the first frame that shows the document; the
                       markup decorations are built with the view's state, so that frame shows it
                       rendered (checked after the open); target 300 ms
  keystroke_to_frame   as above, typed into a paragraph line in the middle of the first screen;
                       target: p95 at most 1.2 times that of the plain-text editor on the same text
                       ("markdown_p95_over_plain_p95")
QUORLIX_BENCH_ONLY=markdown runs the Markdown pair alone.

A 1.5 MB Markdown document that is one table of 50,000 rows (a little inline markup in each row),
and beside it a Markdown document of the same size without a table (one-line paragraphs of the
same words), both opened with live rendering, in the same run:
  open_to_first_lines  as above
  open_to_settled      from open_file's answer to the end of the last frame gap over 50 ms, once
                       none came for two seconds: a page that shows the first lines and then
                       freezes while it draws the rest settles late; target: at most 2 times that
                       of the document without a table ("table_settled_over_no_table_settled")
  keystroke_to_frame   as above, typed into the line in the middle of the first screen (a row of
                       the table); target: p95 at most 2 times that of the document without a
                       table ("table_p95_over_no_table_p95")
QUORLIX_BENCH_ONLY=table runs the table pair alone.

A Python file of about 124 MiB (past the 64 MiB that load whole, so shown as a window of its
lines) whose window ends inside a long string; scrolled past the end, the lines that close the
string come in as an edit the incremental parse gets wrong, and the pause's fresh parse puts it
right:
  pause_to_fresh_colours_ms  from the text's last change to the first look at colours equal to
                       those of a fresh highlight of the same text; printed beside
                       typing_pause_ms (the page's rest before it asks, 300 ms unless twice the
                       last whole parse is longer) and fresh_parse_of_window_ms (the median of
                       three fresh highlights of the window's text asked from the page); target:
                       under a second
QUORLIX_BENCH_ONLY=pause runs it alone.

A 200 MB minified JSON of one line (shown as its first 16 MiB), and beside it the same objects
one to a line (JSON Lines, paged and highlighted as usual), in the same run:
  program_rss_mb, web_process_rss_mb  resident memory of the program and of its web process once
                       the file is shown and 5 s later, then after a Find of a word on the first
                       screen and 10 s later (the peak is kept); target: the one-line file's
                       program peak at most 2 times that of the JSON Lines file
                       ("one_line_over_json_lines_program_peak")
QUORLIX_BENCH_ONLY=long_line runs the pair alone.

The editor's own search on a 50 MB whole text, LF and CRLF, timed in Node on the page's functions
(editor_search.ts): the highlight of the visible lines after a key typed with the find panel
open and after a scroll, Find Next and Find Previous from the middle (again, and just after a
key), for a rare word, a common one and a regular expression of the rare one; beside it, in the
same run, the editor library's own search of the same text ("library"), which the page ran
before it searched the text as the file holds it. Target: a key and a scroll as cheap as the
library's, whatever the document's size. QUORLIX_BENCH_ONLY=editor_search runs it alone.

Baseline, in the same run: the same key presses timed the same way in a bare contenteditable
block of the same lines, in the same web view with the page taken away. It is what the web view
alone costs on this machine, so the editor's own share is the difference.

QUORLIX_BENCH_HUGE_FILE, QUORLIX_BENCH_RUST_FILE and QUORLIX_BENCH_SMALL_FILE name files generated earlier (by this script's
generator) to reuse instead of writing 4 GiB again; they are left in place.
"""
import json
import os
import platform
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
from webdriver import Session  # noqa: E402
from test_native_highlight_pause import SAME_AS_FRESH  # noqa: E402

HUGE_BYTES = int(os.environ.get("QUORLIX_BENCH_HUGE_BYTES", str(4 << 30)))
SMALL_BYTES = 100 * 1024
RUST_BYTES = int(os.environ.get("QUORLIX_BENCH_RUST_BYTES", str(128 << 20)))
KEYSTROKES = 200


def line(n):
    return b"%010d a generated log line, padded so that lines are about a hundred bytes long.......\n" % n


RUST_LINE_BYTES = 256


def rust_line(n):
    # One whole function a line, its comment after the closing brace (a comment before it would
    # swallow the brace and leave the whole file one unclosed function, which no one edits).
    code = (b"fn f%010d() -> u64 { let value_%010d = compute(%d, \"a string literal\") + other::call(x, y) * 42; "
            b"let list_%010d = [1, 2, 3, 4].iter().map(|v| v * 2).sum::<u64>(); value + list_%010d } // note"
            % (n, n, n, n, n))
    return code.ljust(RUST_LINE_BYTES - 1) + b"\n"


def markdown_block(b):
    """One hundred lines: headings, paragraphs with inline markup, a table, two images, lists,
    tasks, a quote, a fenced code block and a rule."""
    n = b * 100
    para = lambda i: f"Line {n + i}: some **bold** words, _emphasis_, `code`, ~~old~~ and a [link](https://example.com/{n + i})."
    lines = [f"## Section {b + 1}", ""]
    lines += [para(i) for i in range(2, 12)] + [""]
    lines += [f"![figure {2 * b + 1}](figure.png)", ""]
    lines += [f"- [{'x' if i % 2 else ' '}] task {n + i} with **strong** text" if i % 3 == 0 else f"- item {n + i} with `code`"
              for i in range(15, 23)] + [""]
    lines += [f"> quoted line {n + i} with _emphasis_" for i in range(24, 27)] + [""]
    lines += ["| Name | Value | Note |", "|:-----|------:|:----:|"]
    lines += [f"| row {n + i} | {i * 7} | **n** {i} |" for i in range(30, 34)] + [""]
    lines += [para(i) for i in range(35, 48)] + [""]
    lines += [f"![figure {2 * b + 2}](figure.png)", ""]
    lines += [f"### Subsection {b + 1}.1", ""] + [para(i) for i in range(53, 58)] + [""]
    lines += ["```js", f"const value{n} = compute({n});", "if (value > 1) log(value);", "export default value;", "```", ""]
    lines += ["***", ""]
    while len(lines) < 100:
        lines.append(para(len(lines)) if len(lines) % 6 else "")
    return lines[:100]


def png(width, height):
    """A small opaque picture, so that the images have something to load."""
    import struct
    import zlib
    raw = b"".join(b"\0" + b"".join(bytes((x % 256, y % 256, 160)) for x in range(width)) for y in range(height))
    chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def generate_markdown(path, blocks=50):
    """5,000 lines with 50 tables and 100 images, and the picture they show beside it."""
    with open(path, "w") as f:
        f.write("\n".join(line for b in range(blocks) for line in markdown_block(b)) + "\n")
    with open(os.path.join(os.path.dirname(path), "figure.png"), "wb") as f:
        f.write(png(320, 120))


def generate(path, size, line=line):
    block = 100_000
    written = 0
    n = 0
    with open(path, "wb") as f:
        while written < size:
            data = b"".join(line(i) for i in range(n, n + block))
            data = data[: size - written]
            f.write(data)
            written += len(data)
            n += block


OPEN_TIMING = """
const [path] = arguments; const done = arguments[arguments.length - 1];
const of = (name) => performance.getEntriesByName(name).find(e => e.detail === path);
const read = () => {
  const answered = of('quorlix:open-file-answered');
  const shown = of('quorlix:first-lines-shown');
  if (answered && shown) done(shown.startTime - answered.startTime); else setTimeout(read, 50);
};
read();
"""

# Scrolls to the end of the window until it holds 4,000 lines, then waits until paging has
# settled (the loaded range unchanged for a second), so that typing edits a window at rest.
GROW_WINDOW = """
const done = arguments[arguments.length - 1];
const scroller = document.querySelector('.cm-scroller');
let rounds = 0;
let last = null;
let still = 0;
const step = () => {
  const status = document.querySelector('.quorlix-status-loaded-window');
  const text = status ? status.textContent : null;
  const m = text && text.match(/Loaded ([0-9.,\\s]+)–([0-9.,\\s]+)/);
  const num = (t) => Number(t.replace(/[^0-9]/g, ''));
  const grown = m && num(m[2]) - num(m[1]) + 1 >= 4000;
  still = text === last ? still + 1 : 0;
  last = text;
  if ((grown && still >= 10) || rounds++ > 250) { done(text); return; }
  if (!grown) scroller.scrollTop = scroller.scrollHeight;
  setTimeout(step, 100);
};
step();
"""

# Each typed key is timed inside the page, from its keydown event's timestamp to the end of the
# first frame after the editor took the edit in (the next animation frame, then a macrotask, so
# that the frame's style, layout and paint are included).
KEYSTROKE_RECORDER = """
const content = document.querySelector(arguments[0]);
const record = window.__quorlixBenchKeys = {times: [], pending: null};
window.addEventListener('keydown', (e) => { if (e.key === 'x') record.pending = e.timeStamp; }, true);
content.addEventListener('input', () => {
  const t0 = record.pending;
  record.pending = null;
  if (t0 !== null) requestAnimationFrame(() => setTimeout(() => record.times.push(performance.now() - t0), 0));
});
"""

# The caret goes on the line in the middle of the visible part, so typing scrolls nothing.
MIDDLE_LINE = """
const box = document.querySelector('.cm-scroller').getBoundingClientRect();
const middle = box.top + box.height / 2;
const line = [...document.querySelectorAll('.cm-line')].find((l) => {
  const r = l.getBoundingClientRect();
  return r.top <= middle && r.bottom > middle;
});
const r = line.getBoundingClientRect();
return [Math.round(r.left + Math.min(r.width, 200) / 2), Math.round((r.top + r.bottom) / 2)];
"""

# In the Markdown document: the paragraph line ("Line …") whose middle is nearest to the middle of
# the visible part, clicked near its start, in plain words before any markup.
PARAGRAPH_LINE = """
const box = document.querySelector('.cm-scroller').getBoundingClientRect();
const middle = box.top + box.height / 2;
const lines = [...document.querySelectorAll('.cm-line')].filter((l) => {
  const r = l.getBoundingClientRect();
  return /^Line [0-9]+: /.test(l.textContent) && r.top >= box.top && r.bottom <= box.bottom;
});
const mid = (l) => { const r = l.getBoundingClientRect(); return (r.top + r.bottom) / 2; };
lines.sort((a, b) => Math.abs(mid(a) - middle) - Math.abs(mid(b) - middle));
const r = lines[0].getBoundingClientRect();
return [Math.round(r.left + 30), Math.round((r.top + r.bottom) / 2)];
"""

CURSOR_COLUMN = """
const item = [...document.querySelectorAll('.quorlix-status-cursor')].map((e) => e.textContent)[0] || '';
const m = item.match(/Col ([0-9]+)/);
return m ? Number(m[1]) : null;
"""

# Faster than any typist (20 characters a second), yet far enough apart that every key gets a
# frame of its own instead of waiting behind the previous ones.
TYPING_GAP_MS = 50


ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


def type_into(s, css, text):
    el = s._request("POST", "/element", {"using": "css selector", "value": css}, session=True)[ELEMENT]
    s._request("POST", f"/element/{el}/value", {"text": text}, session=True)


def type_keys(s, count, target=MIDDLE_LINE):
    s.execute(KEYSTROKE_RECORDER, ".cm-content")
    x, y = s.execute(target)
    click = [{"type": "pointerMove", "x": x, "y": y, "origin": "viewport"},
             {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]
    s._request("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse", "actions": click}]}, session=True)
    time.sleep(0.5)  # the click's cursor reaches the status bar
    before = s.wait_for(CURSOR_COLUMN)
    times = press_keys(s, count)
    typed = s.execute(CURSOR_COLUMN) - before
    if typed != count:
        raise AssertionError(f"{count} keys sent but the cursor moved {typed} columns")
    return percentiles(times)


# The page is replaced by one editable block holding a screenful of the generated lines, with the
# caret in its middle line; KEYSTROKE_RECORDER then times typing into it as it times the editor.
BARE_EDITABLE = """
const [lines] = arguments;
document.body.innerHTML = '';
const block = document.createElement('div');
block.className = 'quorlix-bench-bare';
block.contentEditable = 'true';
block.spellcheck = false;
block.style.cssText = 'font: 14px monospace; white-space: pre; height: 100vh; overflow: auto';
for (const text of lines) {
  const row = document.createElement('div');
  row.textContent = text;
  block.appendChild(row);
}
document.body.appendChild(block);
const middle = block.children[Math.floor(lines.length / 2)].firstChild;
const range = document.createRange();
range.setStart(middle, 20);
range.collapse(true);
block.focus();
getSelection().removeAllRanges();
getSelection().addRange(range);
"""


def percentiles(times):
    times = sorted(times)
    return {"p50": times[len(times) // 2], "p95": times[int(len(times) * 0.95)], "max": times[-1]}


def press_keys(s, count):
    actions = []
    for _ in range(count):
        actions += [{"type": "keyDown", "value": "x"}, {"type": "keyUp", "value": "x"}, {"type": "pause", "duration": TYPING_GAP_MS}]
    s._request("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]}, session=True)
    return s.wait_for(f"const t = window.__quorlixBenchKeys.times; return t.length >= {count} && t;")


BARE_LINES = 60


def run_bare_editable():
    s = Session()
    try:
        s.wait_for("return !!document.querySelector('.cm-editor')", timeout=60)
        time.sleep(2)
        s.execute(BARE_EDITABLE, [line(n).decode().rstrip("\n") for n in range(BARE_LINES)])
        s.execute(KEYSTROKE_RECORDER, ".quorlix-bench-bare")
        times = press_keys(s, KEYSTROKES)
        typed = s.execute(f"return document.activeElement.children[{BARE_LINES // 2}].textContent.split('x').length - 1")
        if typed != KEYSTROKES:
            raise AssertionError(f"{KEYSTROKES} keys sent but {typed} reached the editable block")
        return {"keystroke_to_frame_ms": {k: round(v, 2) for k, v in percentiles(times).items()}}
    finally:
        s.__exit__(None, None, None)


# Ten keys in one actions sequence (as fast as the driver sends them, or `gap_ms` apart), then the
# number of highlight requests they caused once the page is quiet again, with the mean gap
# between the keys as the page saw them.
def highlight_burst(s, gap_ms=0):
    stats = "return window.__quorlixNativeHighlightStats"
    s.execute("const k = window.__quorlixBurstKeys = [];"
              "window.addEventListener('keydown', (e) => { if (e.key === 'x') k.push(e.timeStamp); }, true);")
    start = s.execute(stats)["requests"]
    actions = []
    for _ in range(10):
        actions += [{"type": "keyDown", "value": "x"}, {"type": "keyUp", "value": "x"}]
        if gap_ms:
            actions.append({"type": "pause", "duration": gap_ms})
    s._request("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]}, session=True)
    time.sleep(1.5)
    keys = s.execute("return window.__quorlixBurstKeys")
    gap = (keys[-1] - keys[0]) / (len(keys) - 1) if len(keys) > 1 else None
    return {"requests": s.execute(stats)["requests"] - start, "keys": len(keys),
            "mean_key_gap_ms": round(gap, 1) if gap is not None else None}


SINGLE_KEY_ARM = """
const stats = window.__quorlixNativeHighlightStats;
const record = window.__quorlixBenchSingle = {before: stats.shownAt, t0: null};
window.addEventListener('keydown', (e) => { if (e.key === 'x') record.t0 = e.timeStamp; }, {capture: true, once: true});
"""

SINGLE_KEY_READ = """
const stats = window.__quorlixNativeHighlightStats;
const r = window.__quorlixBenchSingle;
return r.t0 !== null && stats.shownAt > r.before && stats.shownAt > r.t0 ? stats.shownAt - r.t0 : null;
"""


def edit_to_highlight(s, count=20):
    times = []
    for _ in range(count):
        s.execute(SINGLE_KEY_ARM)
        s._request("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": [
            {"type": "keyDown", "value": "x"}, {"type": "keyUp", "value": "x"}]}]}, session=True)
        times.append(s.wait_for(SINGLE_KEY_READ))
        time.sleep(0.3)
    return percentiles(times)


FIND_TIMING = """
const [query, want] = arguments; const done = arguments[arguments.length - 1];
const field = document.querySelector(".quorlix-find-replace-panel input[aria-label='Find']");
const status = document.querySelector('.quorlix-find-replace-status');
let t0 = null, gap = 0, last = performance.now(), finished = false;
const frames = () => { const now = performance.now(); gap = Math.max(gap, now - last); last = now; if (!finished) requestAnimationFrame(frames); };
requestAnimationFrame(frames);
field.addEventListener('keydown', (e) => { if (e.key === 'Enter') t0 = e.timeStamp; }, {once: true});
const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
setter.call(field, query);
field.dispatchEvent(new Event('input', {bubbles: true}));
const check = () => {
  if (t0 !== null && status.textContent.startsWith(want)) {
    requestAnimationFrame(() => setTimeout(() => { finished = true; done([performance.now() - t0, gap]); }, 0));
  } else setTimeout(check, 2);
};
setTimeout(() => { field.focus(); field.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true})); check(); }, 50);
"""


def find_on_disk(s):
    type_into(s, ".cm-content", "\ue009f")  # Ctrl+F
    s.wait_for("return !!document.querySelector('.quorlix-find-replace-panel')")
    first_page, _ = s.execute_async(FIND_TIMING, "generated", "1 / 200+")
    _, gap = s.execute_async(FIND_TIMING, "no-such-word-in-the-file", "No matches.")
    return {"find_first_page_ms": round(first_page, 1), "find_longest_frame_gap_ms": round(gap, 1)}


def open_through_path_field(s, path, record_frames=False):
    """Opens `path` through the Open Path field once the page has settled, so that the figure is
    the page's own work and not the window's start-up; the open's timing. `record_frames` starts
    the frame recorder just before the path is given."""
    s.wait_for("return !!document.querySelector('.cm-editor')", timeout=60)
    time.sleep(2)
    type_into(s, ".cm-content", "\ue009\ue00ao")  # Ctrl+Alt+O
    s.wait_for("return !!document.querySelector('.quorlix-openpath-input')")
    if record_frames:
        s.execute(FRAME_RECORDER)
    type_into(s, ".quorlix-openpath-input", path + "\ue007")
    s.wait_for("return !!document.querySelector('.cm-editor') && !document.querySelector('.quorlix-doc-status') && "
               "!document.querySelector('.quorlix-openpath')", timeout=300)
    return s.execute_async(OPEN_TIMING, path)


def run_file(path, grow, rust=False, find=False, bursts=False, target=MIDDLE_LINE, shown=None):
    s = Session()
    try:
        opened = open_through_path_field(s, path)
        if shown and not s.execute(shown):
            raise AssertionError(f"{path} is not shown as expected: {shown}")
        window = s.execute_async(GROW_WINDOW) if grow else None
        time.sleep(1)  # images and the parse of the rest of the document settle first
        keys = type_keys(s, KEYSTROKES, target)
        result = {"open_to_first_lines_ms": round(opened, 1), "loaded_window": window,
                  "keystroke_to_frame_ms": {k: round(v, 2) for k, v in keys.items()}}
        if rust or bursts:
            # Without highlighting the bursts send no requests; their key gaps show how fast the
            # driver's keys reach the page at all.
            time.sleep(1)
            result["highlight_requests_per_10_keys"] = highlight_burst(s)
            result["highlight_requests_per_10_keys_30ms"] = highlight_burst(s, gap_ms=30)
        if rust:
            result["edit_to_highlight_ms"] = {k: round(v, 1) for k, v in edit_to_highlight(s).items()}
        if find:
            result.update(find_on_disk(s))
        return result
    finally:
        s.__exit__(None, None, None)


# The frame after the open shows headings and emphasis rendered, their markup hidden (the cursor
# is in the first heading, whose mark therefore shows).
MARKDOWN_RENDERED = """
return !!document.querySelector('.cm-md-heading') && !!document.querySelector('.cm-md-strong') &&
  [...document.querySelectorAll('.cm-line')].some((l) => /^Line [0-9]+: some bold words, emphasis, code, old and a link[.]$/.test(l.textContent));
"""


TABLE_ROWS = 50_000


def table_row(i):
    return f"| row {i:05d} | {i * 7 % 100000:05d} | **n** |"


def generate_table_pair(table_path, plain_path, rows=TABLE_ROWS):
    """One table of `rows` rows, and a document of as many bytes made of one-line paragraphs."""
    with open(table_path, "w") as f:
        f.write("| Name | Value | Note |\n|:-----|------:|:----:|\n")
        f.write("\n".join(table_row(i) for i in range(rows)) + "\n")
    size = os.path.getsize(table_path)
    with open(plain_path, "w") as f:
        written = 0
        i = 0
        while written < size:
            text = f"Row {i:05d} holds {i * 7 % 100000:05d} and **n**.\n\n"[: size - written]
            f.write(text)
            written += len(text)
            i += 1


# Frames from before the open onwards, so that a page that shows the first lines and then freezes
# while it draws the rest is seen: the open has settled at the end of the last frame gap longer
# than 50 ms, once no such gap came for two seconds.
FRAME_RECORDER = """
const frames = window.__quorlixBenchFrames = [];
const step = () => { frames.push(performance.now()); if (!window.__quorlixBenchFramesStop) requestAnimationFrame(step); };
requestAnimationFrame(step);
"""

OPEN_SETTLED = """
const [path] = arguments;
const answered = performance.getEntriesByName('quorlix:open-file-answered').find(e => e.detail === path);
const frames = window.__quorlixBenchFrames;
const now = performance.now();
if (!answered) return null;
let settled = answered.startTime;
for (let i = 1; i < frames.length; i++) if (frames[i] > answered.startTime && frames[i] - frames[i - 1] > 50) settled = frames[i];
if (now - settled < 2000 || now - frames[frames.length - 1] > 100) return null;
window.__quorlixBenchFramesStop = true;
return settled - answered.startTime;
"""


# A click in the middle of the visible part: on a drawn table it puts the cursor into the table,
# which then shows its source, so that the keys go into a row either way.
CLICK_MIDDLE = """
const box = document.querySelector('.cm-scroller').getBoundingClientRect();
return [Math.round(box.left + 120), Math.round(box.top + box.height / 2)];
"""


def run_table_file(path):
    s = Session()
    try:
        opened = open_through_path_field(s, path, record_frames=True)
        settled = None
        deadline = time.monotonic() + 300
        while settled is None and time.monotonic() < deadline:
            time.sleep(0.2)
            settled = s.execute(OPEN_SETTLED, path)
        if settled is None:
            raise AssertionError(f"{path} did not settle within 300 s")
        x, y = s.execute(CLICK_MIDDLE)
        click = [{"type": "pointerMove", "x": x, "y": y, "origin": "viewport"},
                 {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]
        s._request("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse", "actions": click}]}, session=True)
        time.sleep(2)
        keys = type_keys(s, KEYSTROKES)
        return {"open_to_first_lines_ms": round(opened, 1), "open_to_settled_ms": round(settled, 1),
                "keystroke_to_frame_ms": {k: round(v, 2) for k, v in keys.items()}}
    finally:
        s.__exit__(None, None, None)


def run_markdown_table(work):
    table = os.path.join(work, "one-table.md")
    plain = os.path.join(work, "no-table.md")
    generate_table_pair(table, plain)
    result = {
        "markdown_big_table": {"rows": TABLE_ROWS, "bytes": os.path.getsize(table), **run_table_file(table)},
        "markdown_no_table": {"bytes": os.path.getsize(plain), **run_table_file(plain)},
    }
    result["table_settled_over_no_table_settled"] = round(
        result["markdown_big_table"]["open_to_settled_ms"] / result["markdown_no_table"]["open_to_settled_ms"], 2)
    result["table_p95_over_no_table_p95"] = round(
        result["markdown_big_table"]["keystroke_to_frame_ms"]["p95"] / result["markdown_no_table"]["keystroke_to_frame_ms"]["p95"], 2)
    for path in (table, plain):
        os.remove(path)
    return result


def run_markdown(work):
    md = os.path.join(work, "live.md")
    generate_markdown(md)
    plain = os.path.join(work, "live-as-plain-text.txt")
    os.link(md, plain)
    lines = sum(1 for _ in open(md))
    result = {
        "markdown": {"lines": lines, "bytes": os.path.getsize(md),
                     **run_file(md, grow=False, target=PARAGRAPH_LINE, shown=MARKDOWN_RENDERED)},
        "markdown_as_plain_text": {"bytes": os.path.getsize(plain),
                                   **run_file(plain, grow=False, target=PARAGRAPH_LINE, shown="return !document.querySelector('.cm-md-heading')")},
    }
    result["markdown_p95_over_plain_p95"] = round(
        result["markdown"]["keystroke_to_frame_ms"]["p95"] / result["markdown_as_plain_text"]["keystroke_to_frame_ms"]["p95"], 2)
    for path in (md, plain, os.path.join(work, "figure.png")):
        os.remove(path)
    return result


PY_DOC = b"No Python documentation found.\n" * 40


def python_block(n):
    return b"def f%07d():\n    if x:\n        y = '''\n" % n + PY_DOC + b"more.'''\ny = 1\n"


WINDOW_FRESH_PARSE = """
const [key] = arguments; const done = arguments[arguments.length - 1];
const text = document.querySelector('.cm-content').cmTile.root.view.state.doc.toString();
const t0 = performance.now();
window.__QUORLIX_INTERNALS__.invoke('get_syntax_highlights', {path: key, source: text})
  .then(() => done(performance.now() - t0), (e) => done(String(e)));
"""


def run_pause(work):
    path = os.path.join(work, "windowed.py")
    with open(path, "wb") as f:
        n = 0
        while f.tell() <= 66 * 1024 * 1024:
            f.write(b"".join(python_block(i) for i in range(n, n + 100_000)))
            n += 100_000
    s = Session()
    try:
        open_through_path_field(s, path)
        s.wait_for("return !!document.querySelector('.quorlix-status-degraded-badge') && "
                   "!document.querySelector('.quorlix-doc-status') && "
                   "!!document.querySelector('.cm-content .cm-ts-keyword')", timeout=120)
        view = "document.querySelector('.cm-content').cmTile.root.view"
        shown = s.execute(f"return {view}.state.doc.lines")
        s.wait_for(f"const v = {view}; v.scrollDOM.scrollTop = v.scrollDOM.scrollHeight; return v.state.doc.lines > {shown}",
                   timeout=60)
        s._request("POST", "/timeouts", {"script": 90_000}, session=True)
        right = s.execute_async(SAME_AS_FRESH, 60_000, "bench-fresh:/pause/a.py")
        parses = sorted(s.execute_async(WINDOW_FRESH_PARSE, f"bench-fresh:/pause/{i}.py") for i in range(3))
        return {"windowed_python_pause": {
            "bytes": os.path.getsize(path), "window_lines": shown,
            "pause_to_fresh_colours_ms": round(right, 1) if right >= 0 else "never within 60 s",
            "typing_pause_ms": 300, "fresh_parse_of_window_ms": round(parses[1], 1)}}
    finally:
        s.__exit__(None, None, None)
        os.remove(path)


JSON_BLOCK = b'{"id":12345,"name":"caf\xc3\xa9","tags":["a","b"],"ok":true}'
JSON_BYTES = 200_000_000


def write_json(path, separator):
    """[ objects joined by `separator` ]: one line with ",", JSON Lines with ",\n"."""
    piece = JSON_BLOCK + separator
    big = piece * (1024 * 1024 // len(piece))
    with open(path, "wb") as f:
        f.write(b"[")
        while f.tell() < JSON_BYTES:
            f.write(big)
        f.write(b"{}]\n")


def resident_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for row in f:
            if row.startswith("VmRSS:"):
                return int(row.split()[1]) // 1024
    return 0


def web_process_mb(pid):
    """The resident memory of the program's web process (its child named so)."""
    total = 0
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
            with open(f"/proc/{entry}/comm") as f:
                name = f.read().strip()
        except (OSError, ValueError, IndexError):
            continue
        if parent == int(pid) and name.startswith("WebKitWebProces"):
            total += resident_mb(entry)
    return total


def run_json_memory(path):
    s = Session(args=[path])
    try:
        s.wait_for("return !!document.querySelector('.quorlix-status-degraded-badge') && "
                   "!document.querySelector('.quorlix-doc-status') && "
                   "document.querySelector('.cm-content').textContent.startsWith('[{')", timeout=120)
        pid = s.program_pid()
        samples = []

        def sample(label):
            samples.append({"at": label, "program_rss_mb": resident_mb(pid), "web_process_rss_mb": web_process_mb(pid)})

        sample("shown")
        time.sleep(5)
        sample("shown +5 s")
        s.execute("document.querySelector('.cm-content').focus()")
        s._request("POST", f"/element/{s._request('POST', '/element', {'using': 'css selector', 'value': '.cm-content'}, session=True)['element-6066-11e4-a52e-4f735466cecf']}/value",
                   {"text": "\ue009f"}, session=True)
        field = ".quorlix-find-replace-panel input[aria-label='Find']"
        s.wait_for(f"return !!document.querySelector({field!r})")
        element = s._request("POST", "/element", {"using": "css selector", "value": field}, session=True)["element-6066-11e4-a52e-4f735466cecf"]
        s._request("POST", f"/element/{element}/value", {"text": '"ok":true\ue007'}, session=True)
        s.wait_for("return /^1 \\/ /.test(document.querySelector('.quorlix-find-replace-status').textContent)", timeout=120)
        sample("found")
        time.sleep(10)
        sample("found +10 s")
        return {"samples": samples, "program_peak_rss_mb": max(x["program_rss_mb"] for x in samples),
                "web_process_peak_rss_mb": max(x["web_process_rss_mb"] for x in samples)}
    finally:
        s.__exit__(None, None, None)


def run_long_line(work):
    one, lines = os.path.join(work, "min.json"), os.path.join(work, "lines.json")
    write_json(one, b",")
    write_json(lines, b",\n")
    try:
        result = {"one_line_json": {"bytes": os.path.getsize(one), **run_json_memory(one)},
                  "json_lines": {"bytes": os.path.getsize(lines), **run_json_memory(lines)}}
    finally:
        os.remove(one)
        os.remove(lines)
    result["one_line_over_json_lines_program_peak"] = round(
        result["one_line_json"]["program_peak_rss_mb"] / result["json_lines"]["program_peak_rss_mb"], 2)
    return result


# An untitled document (searched by the editor, not on disk) given a 50 MB text of the log's lines
# and the rare word once near its start.
FILL_UNTITLED = """
const [megabytes] = arguments;
const view = document.querySelector('.cm-content').cmTile.root.view;
const pad = (n) => String(n).padStart(10, '0');
const lines = [];
let size = 0;
for (let n = 0; size < megabytes * 1024 * 1024; n++) {
  const l = pad(n) + ' a generated log line, padded so that lines are about a hundred bytes long.......' + (n === 100 ? ' needle' : '');
  lines.push(l);
  size += l.length + 1;
}
view.dispatch({changes: {from: 0, to: view.state.doc.length, insert: lines.join('\\n')},
               selection: {anchor: Math.floor(size / 2)}, scrollIntoView: true});
return view.state.doc.length;
"""

SEARCH_FIELD = ".cm-search input[name=search]"


def run_editor_search_page(megabytes=50):
    """Keys typed into a large untitled text without a find panel, then with the editor's own panel
    open on a rare and on a common word (a key p50/p95 as in keystroke_to_frame)."""
    s = Session()
    try:
        s.wait_for("return !!document.querySelector('.cm-content') && !document.querySelector('.quorlix-doc-status')", timeout=60)
        length = s.execute(FILL_UNTITLED, megabytes)
        time.sleep(2)
        s.execute("document.querySelector('.cm-content').focus()")
        # Without the panel first: what a key costs on this text anyway, so the search's share is the difference.
        result = {"chars": length, "keystroke_to_frame_without_panel_ms": {k: round(v, 2) for k, v in type_keys(s, 40).items()}}
        for name, word in (("rare", "needle"), ("common", "generated")):
            if not s.execute(f"return !!document.querySelector({SEARCH_FIELD!r})"):
                s._request("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": [
                    {"type": "keyDown", "value": "\ue009"}, {"type": "keyDown", "value": "f"},
                    {"type": "keyUp", "value": "f"}, {"type": "keyUp", "value": "\ue009"}]}]}, session=True)
                s.wait_for(f"return !!document.querySelector({SEARCH_FIELD!r})")
            s.execute(f"const f = document.querySelector({SEARCH_FIELD!r}); f.value = ''; f.dispatchEvent(new Event('input', {{bubbles: true}}));")
            type_into(s, SEARCH_FIELD, word)
            s.wait_for(f"return document.querySelector({SEARCH_FIELD!r}).value === {word!r}")
            time.sleep(1)
            keys = type_keys(s, 40)
            result[f"keystroke_to_frame_with_{name}_word_ms"] = {k: round(v, 2) for k, v in keys.items()}
        return result
    finally:
        s.__exit__(None, None, None)


def run_editor_search(work):
    web = os.path.join(HERE, "..", "..", "web")
    out = subprocess.run([os.path.join(web, "node_modules", ".bin", "vite-node"), os.path.join(HERE, "editor_search.ts")],
                         cwd=web, capture_output=True, text=True, check=True).stdout
    result = json.loads(out[out.index("{"):])
    result["editor_search_page"] = run_editor_search_page()
    return result


def main():
    work = tempfile.mkdtemp(prefix="quorlix-bench-page-")
    commit = subprocess.run(["git", "rev-parse", "--short", "HEAD"], cwd=HERE, capture_output=True, text=True).stdout.strip()
    only = {"markdown": run_markdown, "table": run_markdown_table, "pause": run_pause, "long_line": run_long_line,
            "editor_search": run_editor_search}.get(os.environ.get("QUORLIX_BENCH_ONLY", ""))
    if only:
        result = {"machine": f"{platform.node()} {platform.machine()} {os.cpu_count()} cpus", "commit": commit,
                  "command": " ".join(sys.argv), **only(work)}
        print(json.dumps(result, indent=2))
        os.rmdir(work)
        return
    huge = os.environ.get("QUORLIX_BENCH_HUGE_FILE") or os.path.join(work, "huge.log")
    small = os.environ.get("QUORLIX_BENCH_SMALL_FILE") or os.path.join(work, "small.log")
    rust = os.environ.get("QUORLIX_BENCH_RUST_FILE") or os.path.join(work, "huge.rs")
    made = []
    for path, size, gen_line in ((huge, HUGE_BYTES, line), (small, SMALL_BYTES, line), (rust, RUST_BYTES, rust_line)):
        if path.startswith(work):
            generate(path, size, gen_line)
            made.append(path)
    plain = os.path.join(work, "huge-rust-unhighlighted.txt")
    try:
        os.link(rust, plain)
    except OSError:  # another file system: a copy does as well
        import shutil
        shutil.copyfile(rust, plain)
    made.append(plain)
    result = {
        "machine": f"{platform.node()} {platform.machine()} {os.cpu_count()} cpus",
        "commit": commit,
        "command": " ".join(sys.argv),
        "huge": {"bytes": os.path.getsize(huge), **run_file(huge, grow=True, find=True)},
        "huge_rust": {"bytes": os.path.getsize(rust), **run_file(rust, grow=True, rust=True)},
        "huge_rust_unhighlighted": {"bytes": os.path.getsize(plain), **run_file(plain, grow=True, bursts=True)},
        "small": {"bytes": os.path.getsize(small), **run_file(small, grow=False)},
        **run_markdown(work),
        **run_markdown_table(work),
        **run_pause(work),
        **run_long_line(work),
        **run_editor_search(work),
        "baseline_bare_contenteditable": run_bare_editable(),
    }
    result["huge_rust_p95_over_unhighlighted_p95"] = round(
        result["huge_rust"]["keystroke_to_frame_ms"]["p95"] / result["huge_rust_unhighlighted"]["keystroke_to_frame_ms"]["p95"], 2)
    print(json.dumps(result, indent=2))
    for path in made:
        os.remove(path)
    os.rmdir(work)


if __name__ == "__main__":
    main()
