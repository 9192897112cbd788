"""Page benchmark: the real program under WebKitWebDriver (inside Xvfb when there is no display).

Scenarios, each run on a huge generated log (4 GiB unless QUORLIX_BENCH_HUGE_BYTES says
otherwise) and beside it on a 100 KB file, in the same run:
  open_to_first_lines  time from open_file's answer to the first frame that shows the file's lines
  keystroke_to_frame   p50/p95 over typed characters, from the input event to the next painted
                       frame, while editing (for the huge file: inside a window grown to 4,000 lines)
Targets for the huge file: open under 150 ms, keystroke p95 under 16 ms.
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

HUGE_BYTES = int(os.environ.get("QUORLIX_BENCH_HUGE_BYTES", str(4 << 30)))
SMALL_BYTES = 100 * 1024
KEYSTROKES = 200


def line(n):
    return b"%010d a generated log line, padded so that lines are about a hundred bytes long.......\n" % n


def generate(path, size):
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

GROW_WINDOW = """
const done = arguments[arguments.length - 1];
const scroller = document.querySelector('.cm-scroller');
let rounds = 0;
const step = () => {
  const status = document.querySelector('.quorlix-status-loaded-window');
  const m = status && status.textContent.match(/Loaded ([0-9.,\\s]+)–([0-9.,\\s]+)/);
  const num = (t) => Number(t.replace(/[^0-9]/g, ''));
  if ((m && num(m[2]) - num(m[1]) + 1 >= 4000) || rounds++ > 200) { done(status ? status.textContent : null); return; }
  scroller.scrollTop = scroller.scrollHeight;
  setTimeout(step, 100);
};
step();
"""

KEYSTROKE_TIMING = """
const [count] = arguments; const done = arguments[arguments.length - 1];
const content = document.querySelector('.cm-content');
content.focus();
const frame = () => new Promise(r => requestAnimationFrame(() => r()));
(async () => {
  const times = [];
  for (let i = 0; i < count; i++) {
    const t0 = performance.now();
    document.execCommand('insertText', false, 'x');
    await frame();
    times.push(performance.now() - t0);
  }
  times.sort((a, b) => a - b);
  done({p50: times[Math.floor(times.length * 0.5)], p95: times[Math.floor(times.length * 0.95)], max: times[times.length - 1]});
})();
"""


ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


def type_into(s, css, text):
    el = s._request("POST", "/element", {"using": "css selector", "value": css}, session=True)[ELEMENT]
    s._request("POST", f"/element/{el}/value", {"text": text}, session=True)


def run_file(path, grow):
    # The file is opened once the page has settled, through the Open Path field, so that the
    # figure is the page's own work and not the window's start-up.
    s = Session()
    try:
        s.wait_for("return !!document.querySelector('.cm-editor')", timeout=60)
        time.sleep(2)
        type_into(s, ".cm-content", "\ue009\ue00ao")  # Ctrl+Alt+O
        s.wait_for("return !!document.querySelector('.quorlix-openpath-input')")
        type_into(s, ".quorlix-openpath-input", path + "\ue007")
        s.wait_for("return !!document.querySelector('.cm-editor') && !document.querySelector('.quorlix-doc-status') && "
                   "!document.querySelector('.quorlix-openpath')", timeout=300)
        opened = s.execute_async(OPEN_TIMING, path)
        window = s.execute_async(GROW_WINDOW) if grow else None
        keys = s.execute_async(KEYSTROKE_TIMING, KEYSTROKES)
        return {"open_to_first_lines_ms": round(opened, 1), "loaded_window": window,
                "keystroke_to_frame_ms": {k: round(v, 2) for k, v in keys.items()}}
    finally:
        s.__exit__(None, None, None)


def main():
    work = tempfile.mkdtemp(prefix="quorlix-bench-page-")
    huge = os.path.join(work, "huge.log")
    small = os.path.join(work, "small.log")
    generate(huge, HUGE_BYTES)
    generate(small, SMALL_BYTES)
    commit = subprocess.run(["git", "rev-parse", "--short", "HEAD"], cwd=HERE, capture_output=True, text=True).stdout.strip()
    result = {
        "machine": f"{platform.node()} {platform.machine()} {os.cpu_count()} cpus",
        "commit": commit,
        "command": " ".join(sys.argv),
        "huge": {"bytes": HUGE_BYTES, **run_file(huge, grow=True)},
        "small": {"bytes": SMALL_BYTES, **run_file(small, grow=False)},
    }
    print(json.dumps(result, indent=2))
    os.remove(huge)
    os.remove(small)
    os.rmdir(work)


if __name__ == "__main__":
    main()
