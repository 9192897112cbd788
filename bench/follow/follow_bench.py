"""Follow benchmark: the real program (inside Xvfb when there is no display) following a log that
Python's logging writes, with nothing pressed, beside `tail -f` of the same file in the same run.

A log of 100 MB (QUORLIX_BENCH_FOLLOW_BYTES) is opened as a window, Ctrl+End puts the cursor on its
last line, and then for each rate (0, 10, 500 and 5,000 lines a second, QUORLIX_BENCH_FOLLOW_RATES)
a writer runs for QUORLIX_BENCH_FOLLOW_SECONDS (15) while the CPU time of every process is read
from /proc:
  cpu_percent_program      the program and its web processes together (the web view's renderer
                           and network processes are its descendants), per cent of one core
  cpu_percent_tail         `tail -f` of the same file over the same seconds, the baseline
  cpu_percent_by_process   the first figure split by process (the program, the web view's own)
  program_over_tail        their ratio; target: a few times at most, and about nothing at 0 lines/s
  rss_mb                   each process's resident memory at the start and at the end of the rate
  behind_lines             how far the screen's last line was behind the file at the end
  page_per_s               what the page did, a second: the file's change events it heard, the
                           index events of its growths, the animation frames it asked for, and
                           the changes to its elements (drawings follow from these)

A last figure, redraw_editor_once_a_second, is the floor under any round that shows new lines:
nothing written, and once a second the editor's area drawn again with no script work (its
background changed between two shades), measured the same way. Beside it, idle_editor_unfocused:
nothing written and the editor without the focus (the window behind another, say). At 0 lines a
second the editor has the focus, and a focused editable text keeps WebKit's caret animation
asking for a frame sixty times a second, drawn or not: that, not anything of the page's, is the
difference between the two idle figures.

--deliveries SECONDS: what the web process keeps of the callbacks the program hands the page, the
log written at 500 lines a second with the tab at its first line and each event of following heard
by QUORLIX_BENCH_FOLLOW_LISTENERS (50) more listeners; the web process's own memory every 10 s.

QUORLIX_BENCH_FOLLOW_BASELINE=<build folder> runs the same afterwards with that build's program
(the code before a change) on the same machine, and prints both builds' figures side by side.

--long MINUTES follows for that long at 500 lines a second with bursts of 5,000 and tracebacks,
the log rolled over by its handler every five minutes (QUORLIX_BENCH_FOLLOW_ROTATE seconds) and
each rotation's notice answered with Reload (--no-rotate: one file growing throughout, to tell
growth per Reload from growth per growth; --baseline bare|editor: no log, the same lines made by
the page at the same cadence, drawn as plain rows or put into the editor, to tell the web view's
own growth from ours; at the end WebKit is told that memory runs short, through gdb, and the
memory it then gives back shows what of the band was caches and free memory it keeps; what it does
not give back, against the first reading, is what the run kept), and prints every process's resident memory every two
minutes (QUORLIX_BENCH_FOLLOW_EVERY seconds; read every 5 s, the row gives the least and the most
since the row before), then a verdict: the trend from minute 10
(QUORLIX_BENCH_FOLLOW_SETTLE) to the end, in MB an hour; it must stay flat (under 50 MB an hour for
all processes together). Beside the memory, the page's live JavaScript heap after the latest full
collection, and what each process's least reading was made of (its own heaps, mapped files, shared
memory).
"""
import json
import os
import platform
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))

from log_writers import LogWriter  # noqa: E402
from webdriver import Session  # noqa: E402

CTRL = "\ue009"
END = "\ue010"
TICKS = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")

# The writer's message, its characters of several widths, as in the runs measured before.
MESSAGE = "seq=%010d user=ü 日本 request served in 12 ms path=/api/orders"

LAST_SHOWN = ("const view = document.querySelector('.cm-content').cmTile.root.view;"
              "const box = view.scrollDOM.getBoundingClientRect(); let out = null;"
              "const numbers = [...document.querySelectorAll('.cm-lineNumbers .cm-gutterElement')]"
              ".map(g => [g.getBoundingClientRect().top, g.textContent]);"
              "for (const el of document.querySelectorAll('.cm-content .cm-line')) {"
              "  const r = el.getBoundingClientRect(); if (r.bottom <= box.top + 1 || r.top >= box.bottom - 1) continue;"
              "  const n = numbers.find(([t]) => Math.abs(t - r.top) < 2); if (n) out = Number(n[1].replace(/\\D/g, '')); }"
              "return out;")


def stat(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return {"ppid": int(fields[1]), "cpu": int(fields[11]) + int(fields[12]), "rss": int(fields[21]) * PAGE}


def name(pid):
    with open(f"/proc/{pid}/comm") as f:
        return f.read().strip()


def family(root):
    """The process and all its descendants."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                parents[int(entry)] = stat(int(entry))["ppid"]
            except (OSError, IndexError, ValueError):
                pass
    out, frontier = [root], [root]
    while frontier:
        frontier = [p for p, parent in parents.items() if parent in frontier]
        out += frontier
    return out


# Counters in the page, read at each rate's start and end: the events it hears (subscribed to as
# the page itself subscribes), the frames it asks for and the changes to its elements.
COUNTERS = ("if (!window.__followBench) {"
            "  const c = window.__followBench = {frames: 0, mutations: 0};"
            "  const api = window.__QUORLIX_INTERNALS__;"
            "  for (const e of ['file-changed', 'line-index-progress', 'line-index-complete']) {"
            "    c[e] = 0; api.invoke('plugin:event|listen', {event: e, target: {kind: 'Any'},"
            "      handler: api.transformCallback(() => c[e]++)}); }"
            "  const raf = window.requestAnimationFrame.bind(window);"
            "  window.requestAnimationFrame = (f) => raf((t) => { c.frames++; f(t); });"
            "  new MutationObserver((rs) => { c.mutations += rs.length; }).observe(document.body,"
            "    {subtree: true, childList: true, characterData: true, attributes: true}); }"
            "return {...window.__followBench};")


def cpu_by_process(pids):
    out = {}
    for p in pids:
        try:
            key = f"{name(p)}:{p}"
            out[key] = stat(p)["cpu"]
        except OSError:
            pass
    return out


def cpu_of(pids):
    total = 0
    for p in pids:
        try:
            total += stat(p)["cpu"]
        except OSError:
            pass
    return total


def rss_parts(pid):
    """What the process's resident memory is made of, in MB: its own heaps and stacks (anon), the
    files it maps (file) and the memory it shares with other processes (shmem)."""
    out = {}
    with open(f"/proc/{pid}/status") as f:
        for text in f:
            key, _, value = text.partition(":")
            if key in ("RssAnon", "RssFile", "RssShmem"):
                out[key[3:].lower()] = round(int(value.split()[0]) * 1024 / 1e6, 1)
    return out


def rss_of(pids):
    out = {}
    for p in pids:
        try:
            out[f"{name(p)}:{p}"] = round(stat(p)["rss"] / 1e6, 1)
        except OSError:
            pass
    return out


def line(n):
    return b"%010d INFO svc=orders worker=3 request served in 12 ms path=/api/orders payload=%s\n" % (n, b"x" * 40)


def generate(path, size):
    with open(path, "wb") as f:
        n = 0
        while f.tell() < size:
            f.write(b"".join(line(i) for i in range(n, n + 50_000)))
            n += 50_000


def count_lines(path):
    with open(path, "rb") as f:
        return sum(chunk.count(b"\n") for chunk in iter(lambda: f.read(1 << 24), b""))


def follow(s, path, pids, rate, seconds):
    tail = subprocess.Popen(["tail", "-f", "-n", "0", path], stdout=subprocess.DEVNULL)
    time.sleep(0.3)
    writer = LogWriter(path, rate=rate, seconds=seconds, message=MESSAGE)
    rss_start = rss_of(pids)
    page0 = s.execute(COUNTERS)
    t0, c0, tail0, each0 = time.monotonic(), cpu_of(pids), cpu_of([tail.pid]), cpu_by_process(pids)
    writer.wait()
    t1, c1, tail1, each1 = time.monotonic(), cpu_of(pids), cpu_of([tail.pid]), cpu_by_process(pids)
    page1 = s.execute(COUNTERS)
    tail.terminate()
    tail.wait()
    time.sleep(1.5)
    behind = count_lines(path) - (s.execute(LAST_SHOWN) or 0)
    program = (c1 - c0) / TICKS / (t1 - t0) * 100
    baseline = (tail1 - tail0) / TICKS / (t1 - t0) * 100
    return {
        "rate_lines_per_s": rate,
        "seconds": round(t1 - t0, 1),
        "cpu_percent_program": round(program, 2),
        "cpu_percent_tail": round(baseline, 2),
        "program_over_tail": round(program / baseline, 1) if baseline > 0 else None,
        "cpu_percent_by_process": {k: round((each1[k] - v) / TICKS / (t1 - t0) * 100, 2) for k, v in each0.items() if k in each1},
        "page_per_s": {k: round((page1[k] - page0[k]) / (t1 - t0), 1) for k in page0},
        "rss_mb_start": rss_start,
        "rss_mb_end": rss_of(pids),
        "behind_lines": behind,
    }


REDRAW = ("const el = document.querySelector('.cm-scroller'); let n = 0;"
          "window.__benchRedraw = setInterval(() => { el.style.backgroundColor = n++ % 2 ? 'rgb(254, 254, 254)' : 'rgb(255, 255, 255)'; }, 1000);")


def cpu_over(pids, seconds):
    """The seconds waited and the processes' CPU over them, per cent of one core."""
    t0, c0 = time.monotonic(), cpu_of(pids)
    time.sleep(seconds)
    t1, c1 = time.monotonic(), cpu_of(pids)
    return {"seconds": round(t1 - t0, 1), "cpu_percent_program": round((c1 - c0) / TICKS / (t1 - t0) * 100, 2)}


def redraw_floor(s, pids, seconds):
    """The cost of drawing the editor again once a second, with nothing else done."""
    s.execute(REDRAW)
    figures = cpu_over(pids, seconds)
    s.execute("clearInterval(window.__benchRedraw); document.querySelector('.cm-scroller').style.backgroundColor = '';")
    return {"scenario": "redraw_editor_once_a_second", **figures}


def idle_unfocused(s, pids, seconds):
    """Nothing written and the editor without the focus: what the program costs left alone."""
    s.execute("document.activeElement.blur()")
    time.sleep(2)
    figures = cpu_over(pids, seconds)
    s.execute("document.querySelector('.cm-content').focus()")
    return {"scenario": "idle_editor_unfocused", **figures}


NOTICES = "return document.querySelectorAll('.quorlix-disk-notice').length"
RELOAD = "document.querySelector('.quorlix-disk-notice button.quorlix-modal-btn').click()"
DOM_NODES = "return document.getElementsByTagName('*').length"
# A fifth of what a follow of 50 minutes once grew by (200 MB, all of it in the web process).
FLAT_MB_PER_HOUR = 50
# JavaScriptCore's log of its collections (JSC_logGC, written to the program's error output, which
# the driver's log holds): what a full collection leaves is the page's live heap, which tells
# memory the page's code keeps from the engine's own.
GC_START = re.compile(r"\[GC<(\w+)>: START M \d+kb => (\w+)")
GC_END = re.compile(r"\[GC<(\w+)>: .*=> (\d+)kb, p=.*END\]")


def live_heaps_mb(log_path):
    """The heap left by each full collection of the page's engine so far, in order (a worker's
    engine, a few hundred KB, collects on its own and is left out)."""
    kind, heaps = {}, {}
    try:
        with open(log_path, errors="replace") as f:
            for text in f:
                if m := GC_START.match(text):
                    kind[m.group(1)] = m.group(2)
                elif (m := GC_END.match(text)) and kind.get(m.group(1)) == "FullCollection":
                    heaps.setdefault(m.group(1), []).append(round(int(m.group(2)) / 1000, 1))
    except OSError:
        pass
    return max(heaps.values(), key=max, default=[])


# The baselines of the long run, in the same web view with no log followed: a page timer makes the
# writer's lines at its cadence (500 a second, 5,000 in the first 3 s of each minute, a traceback
# every 250) and keeps the newest 4,000 (what a followed window holds). "bare" draws the newest
# screenful as plain rows in place of the page (the web view's own drawing of new text); "editor"
# puts them into the editor itself, the changes kept out of its undo history, with the cursor on
# the last line (the editor's own share, without the native side's events and reads).
PAGE_FEED = """
const [mode, maxLines] = arguments;
const lines = [];
let seq = 0, second = 0;
const stamp = () => new Date().toISOString().replace('T', ' ').replace('Z', '').replace('.', ',');
function more(n) {
  const out = [];
  for (let i = 0; i < n; i++, seq++) {
    const message = `seq=${String(seq).padStart(10, '0')} user=ü 日本 request served in 12 ms path=/api/orders`;
    if (seq % 250 === 249) {
      out.push(`${stamp()} ERROR svc=orders worker=3 ${message}`, 'Traceback (most recent call last):',
        '  File "/usr/lib/quorlix/log_writers.py", line 88, in failing', '    raise ValueError(...)',
        "ValueError: order 4711 has no lines: 'ü 日本 🚀'");
    } else {
      out.push(`${stamp()} INFO svc=orders worker=3 ${message}`);
    }
  }
  return out;
}
const count = () => (second++ % 60) < 3 ? 5000 : 500;
if (mode === 'bare') {
  document.body.innerHTML = '';
  const box = document.createElement('div');
  box.style.cssText = 'font: 14px monospace; white-space: pre; height: 100vh; overflow: auto';
  document.body.appendChild(box);
  window.__benchFeed = setInterval(() => {
    lines.push(...more(count()));
    if (lines.length > maxLines) lines.splice(0, lines.length - maxLines);
    box.replaceChildren(...lines.slice(-60).map((t) => { const row = document.createElement('div'); row.textContent = t; return row; }));
    box.scrollTop = box.scrollHeight;
  }, 1000);
} else {
  const view = document.querySelector('.cm-content').cmTile.root.view;
  const kept = view.state.update({}).constructor.addToHistory.of(false);
  window.__benchFeed = setInterval(() => {
    const added = more(count());
    const doc = view.state.doc;
    const excess = doc.lines + added.length - maxLines;
    const changes = excess >= doc.lines
      ? [{from: 0, to: doc.length, insert: added.slice(-maxLines).join('\\n')}]
      : [{from: doc.length, insert: '\\n' + added.join('\\n')}, ...(excess > 0 ? [{from: 0, to: doc.line(excess + 1).from}] : [])];
    const length = view.state.update({changes}).newDoc.length;
    view.dispatch({changes, selection: {anchor: length}, scrollIntoView: true, annotations: kept});
  }, 1000);
}
"""


class PageFeed:
    """A baseline's lines made by the page itself for so many seconds, in place of the writer."""

    def __init__(self, s, mode, seconds):
        self.s, self.end = s, time.monotonic() + seconds
        s.execute(PAGE_FEED, mode, 4000)

    def poll(self):
        return 0 if time.monotonic() >= self.end else None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.s.execute("clearInterval(window.__benchFeed)")


def long_follow(s, path, minutes, rotate, baseline=None):
    """The issue's long run: 500 lines a second with bursts of 5,000, a traceback now and then, the
    handler rolling the log over every few minutes and each rotation's notice answered with Reload;
    every process's resident memory every few minutes, and the growth past the first minutes."""
    every = float(os.environ.get("QUORLIX_BENCH_FOLLOW_EVERY", 120))
    settle = float(os.environ.get("QUORLIX_BENCH_FOLLOW_SETTLE", 10))
    rotate_every = float(os.environ.get("QUORLIX_BENCH_FOLLOW_ROTATE", 300)) if rotate else 0
    rows = []
    reloads = 0
    # Memory is read every few seconds: each row gives the least each process held since the row
    # before (what it keeps, the floor of the collections' sawtooth) and the most.
    seen = {}

    def look():
        for p in family(int(s.program_pid())):
            try:
                k, v, parts = f"{name(p)}:{p}", round(stat(p)["rss"] / 1e6, 1), rss_parts(p)
            except OSError:
                continue
            low, high, at_low = seen.get(k, (v, v, parts))
            seen[k] = (min(low, v), max(high, v), parts if v <= low else at_low)

    def sample(start):
        look()
        heaps = live_heaps_mb(os.path.join(s.home, "webdriver.log"))
        row = {"minutes": round((time.monotonic() - start) / 60, 1), "reloads": reloads, "dom_nodes": s.execute(DOM_NODES),
               "rss_mb": {k: low for k, (low, _, _) in seen.items()}, "rss_mb_peak": {k: high for k, (_, high, _) in seen.items()},
               "rss_mb_parts_at_low": {k: parts for k, (_, _, parts) in seen.items()},
               "js_live_heap_mb": heaps[-1] if heaps else None, "full_collections": len(heaps)}
        seen.clear()
        rows.append(row)
        print(json.dumps(row), flush=True)

    feed = PageFeed(s, baseline, minutes * 60) if baseline else LogWriter(
        path, rate=500, seconds=minutes * 60, message=MESSAGE, burst="60,3,5000", traceback_every=250, rotate_every=rotate_every)
    with feed as writer:
        start = time.monotonic()
        sample(start)
        next_sample = start + every
        ticks = 0
        while writer.poll() is None:
            time.sleep(1)
            ticks += 1
            if ticks % 5 == 0:
                look()
            # A person reads the notice and presses Reload a moment later.
            if s.execute(NOTICES):
                time.sleep(2)
                s.execute(RELOAD)
                reloads += 1
            if time.monotonic() >= next_sample:
                sample(start)
                next_sample += every
        time.sleep(5)
        sample(start)
    # The sawtooth of the engine's collections is tens of MB: the trend is the least-squares slope
    # of the rows' floors past the first minutes, not the difference of two readings.
    kept = [r for r in rows if r["minutes"] >= settle] or rows
    per_hour = {k: slope([(r["minutes"], r["rss_mb"][k]) for r in kept if k in r["rss_mb"]]) for k in rows[-1]["rss_mb"]}
    total = round(sum(per_hour.values()), 1)
    print(json.dumps({"verdict": "flat" if total < FLAT_MB_PER_HOUR else "growing", "baseline": baseline, "rotations": rotate, "reloads": reloads,
                      "from_minute": kept[0]["minutes"], "to_minute": kept[-1]["minutes"],
                      "rss_mb_first_last": {k: [kept[0]["rss_mb"].get(k), kept[-1]["rss_mb"].get(k)] for k in per_hour},
                      "mb_per_hour": per_hour, "mb_per_hour_all": total,
                      "js_live_heap_mb_first_last": [kept[0]["js_live_heap_mb"], kept[-1]["js_live_heap_mb"]]}), flush=True)
    # What of the web process's memory is caches and free memory it keeps while the system has plenty:
    # WebKit's own answer to a shortage of memory, then each process's memory again.
    pids = family(int(s.program_pid()))
    before = {f"{name(p)}:{p}": rss_parts(p) for p in pids}
    told = [release_under_pressure(p) for p in pids if name(p).startswith("WebKitWebProces")]
    time.sleep(10)
    after = {f"{name(p)}:{p}": rss_parts(p) for p in pids}
    # What no shortage gives back, against the first reading: the memory the run kept.
    first = rows[0]["rss_mb_parts_at_low"]
    print(json.dumps({"memory_pressure": "told" if all(told) else "not told (needs gdb)", "rss_mb_parts_before": before,
                      "rss_mb_parts_after": after,
                      "anon_mb_kept_since_start": {k: round(v["anon"] - first[k]["anon"], 1) for k, v in after.items() if k in first}}), flush=True)


def release_under_pressure(pid):
    """The web process told that memory runs short, as the system's monitor tells it, by calling
    WebKit's own entry for that through gdb (the monitor's signal cannot be sent on demand). False
    when it could not be told."""
    if not shutil.which("gdb"):
        return False
    script = ["call (void*)'WTF::MemoryPressureHandler::singleton()'()",
              "call ((void(*)(void*, int))'WTF::MemoryPressureHandler::triggerMemoryPressureEvent(bool)')($1, 1)"]
    done = subprocess.run(["gdb", "-batch", "-nx", "-p", str(pid)] + [a for line in script for a in ("-ex", line)],
                          capture_output=True, text=True, timeout=120)
    return "$1 = " in done.stdout


# More listeners on the events of following, each counting what it hears, as more parts of a page
# would listen: each event then reaches the page that many times.
LISTEN_MORE = ("const [n] = arguments; const api = window.__QUORLIX_INTERNALS__; window.__benchHeard = 0;"
               "for (const e of ['file-changed', 'line-index-progress', 'line-index-complete'])"
               "  for (let i = 0; i < n; i++) api.invoke('plugin:event|listen', {event: e, target: {kind: 'Any'},"
               "    handler: api.transformCallback(() => window.__benchHeard++)});")


def deliveries(s, path, seconds, listeners):
    """What the web process keeps of the callbacks the program hands the page: the log written at
    500 lines a second, the tab left at its first line (the growth shows only in the status bar),
    and every event heard by so many more listeners; the web process's own memory (the least in
    each 10 s) as the deliveries go on."""
    s.execute(LISTEN_MORE, listeners)
    web = [p for p in family(int(s.program_pid())) if name(p).startswith("WebKitWebProces")]
    points = []
    with LogWriter(path, rate=500, seconds=seconds, message=MESSAGE) as writer:
        while writer.poll() is None:
            low = None
            for _ in range(10):
                time.sleep(1)
                anon = sum(rss_parts(p)["anon"] for p in web)
                low = anon if low is None else min(low, anon)
            points.append((s.execute("return window.__benchHeard"), low))
    # What is kept may be a cache that fills and stops: the whole series, and the growth over it.
    return {"scenario": "deliveries", "seconds": seconds, "listeners_per_event": listeners, "deliveries": points[-1][0] - points[0][0],
            "web_anon_mb": [mb for _, mb in points], "web_anon_mb_grown": round(points[-1][1] - points[0][1], 1)}


def slope(points):
    """MB an hour: the least-squares slope of (minutes, MB)."""
    if len(points) < 2:
        return 0.0
    mx = sum(x for x, _ in points) / len(points)
    my = sum(y for _, y in points) / len(points)
    sxx = sum((x - mx) ** 2 for x, _ in points)
    return round(sum((x - mx) * (y - my) for x, y in points) / sxx * 60, 1) if sxx else 0.0


def main():
    long_minutes = float(sys.argv[sys.argv.index("--long") + 1]) if "--long" in sys.argv else 0
    size = int(os.environ.get("QUORLIX_BENCH_FOLLOW_BYTES", 100_000_000))
    rates = [float(r) for r in os.environ.get("QUORLIX_BENCH_FOLLOW_RATES", "0,10,500,5000").split(",")]
    seconds = float(os.environ.get("QUORLIX_BENCH_FOLLOW_SECONDS", 15))
    home = tempfile.mkdtemp(prefix="quorlix-bench-follow-")
    path = os.path.join(home, "app.log")
    generate(path, size)
    commit = subprocess.run(["git", "-C", HERE, "rev-parse", "--short", "HEAD"], capture_output=True, text=True).stdout.strip()
    print(json.dumps({"machine": platform.node(), "cpus": os.cpu_count(), "commit": commit, "command": " ".join(sys.argv),
                      "file_bytes": os.path.getsize(path)}))
    baseline = sys.argv[sys.argv.index("--baseline") + 1] if "--baseline" in sys.argv else None
    if baseline:
        with Session(home=home, env={"JSC_logGC": "1"}) as s:
            s.wait_for("return !!document.querySelector('.cm-content') && !document.querySelector('.quorlix-doc-status')", timeout=60)
            time.sleep(10)
            long_follow(s, path, long_minutes, rotate=False, baseline=baseline)
        return
    with Session(args=[path], home=home, env={"JSC_logGC": "1"} if long_minutes else None) as s:
        s.wait_for("return !!document.querySelector('.quorlix-status-degraded-badge')", timeout=120)
        s.wait_for("return [...document.querySelectorAll('.quorlix-status-item')].some(t => /of \\d/.test(t.textContent))", timeout=120)
        if "--deliveries" in sys.argv:
            row = deliveries(s, path, float(sys.argv[sys.argv.index("--deliveries") + 1]), int(os.environ.get("QUORLIX_BENCH_FOLLOW_LISTENERS", 50)))
            print(json.dumps({"build": os.environ.get("QUORLIX_BUILD_DIR", "build"), **row}), flush=True)
            return
        s.execute("document.querySelector('.cm-content').focus()")
        s._request("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": [
            {"type": "keyDown", "value": CTRL}, {"type": "keyDown", "value": END},
            {"type": "keyUp", "value": END}, {"type": "keyUp", "value": CTRL}]}]}, session=True)
        # Past the open's own work (its index of the whole file, the first frames): what follows is
        # the following alone.
        s.wait_for("return !document.querySelector('.quorlix-status-indexing')", timeout=120)
        time.sleep(10)
        pids = family(int(s.program_pid()))
        if long_minutes:
            long_follow(s, path, long_minutes, rotate="--no-rotate" not in sys.argv)
            return
        rows = [{"scenario": "follow_window", **follow(s, path, family(int(s.program_pid())), rate, seconds)} for rate in rates]
        rows.append(redraw_floor(s, family(int(s.program_pid())), seconds))
        rows.append(idle_unfocused(s, family(int(s.program_pid())), seconds))
        for row in rows:
            print(json.dumps({"build": os.environ.get("QUORLIX_BUILD_DIR", "build"), **row}), flush=True)
    if os.environ.get("QUORLIX_BENCH_FOLLOW_BASELINE") and not long_minutes:
        side_by_side(rows, os.environ["QUORLIX_BENCH_FOLLOW_BASELINE"])


def side_by_side(rows, baseline):
    """The same run with the baseline build's program, then both builds' figures in one table."""
    env = dict(os.environ, QUORLIX_BUILD_DIR=baseline, QUORLIX_BENCH_FOLLOW_BASELINE="")
    out = subprocess.run([sys.executable, os.path.abspath(__file__)], env=env, capture_output=True, text=True, check=True).stdout
    before = [json.loads(line) for line in out.splitlines() if line.startswith("{") and '"scenario"' in line]
    for row in before:
        print(json.dumps(row), flush=True)
    print("scenario                     lines/s   baseline: program %  tail %  ratio   this build: program %  tail %  ratio")
    for old, new in zip(before, rows):
        cells = [f"{r['cpu_percent_program']:7.1f} {r.get('cpu_percent_tail', float('nan')):7.2f} {r.get('program_over_tail') or float('nan'):6.1f}" for r in (old, new)]
        print(f"{new['scenario']:28} {new.get('rate_lines_per_s', float('nan')):7.0f}   {cells[0]}           {cells[1]}")


if __name__ == "__main__":
    main()
