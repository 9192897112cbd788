"""A Markdown document with a table and a local image in the real program: the table drawn as a
widget whose column is resized by dragging its handle, the image loaded from the document's
folder through the asset scheme (which serves image files and nothing else), and screenshots
in both themes."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zlib

from test_page import ELEMENT, SHOTS, Page

CTRL, ALT, RELEASE = "\ue009", "\ue00a", "\ue000"


def png(width, height):
    """A small RGB gradient as PNG bytes."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\0" + b"".join(bytes((x * 255 // width, y * 255 // height, 160)) for x in range(width))
                    for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


DOCUMENT = """# Rendered Markdown

A paragraph above a table and an image.

| Name | Kind | Notes |
|:-----|:----:|------:|
| alpha | first |  |
| beta |  | last |

![gradient](gradient.png)

The end.
"""

# Whether the page can load `path` as an image through the asset scheme: "load" or "error".
LOAD_IMAGE = (
    "const done = arguments[arguments.length - 1];"
    "const img = new Image();"
    "img.onload = () => done('load'); img.onerror = () => done('error');"
    "img.src = window.__QUORLIX_INTERNALS__.convertFileSrc(arguments[0]);")


# Loads `path` as an image `count` times one after another (each URL its own, so nothing comes
# from a cache) and answers how many loaded, how many failed, and the slowest load in ms.
LOAD_MANY = (
    "const done = arguments[arguments.length - 1]; const [path, count] = arguments;"
    "const once = (i) => new Promise((answer) => { const img = new Image(); const t = performance.now();"
    "  img.onload = () => answer(['load', performance.now() - t]);"
    "  img.onerror = () => answer(['error', performance.now() - t]);"
    "  img.src = window.__QUORLIX_INTERNALS__.convertFileSrc(path) + '?n=' + i; });"
    "(async () => { const seen = {load: 0, error: 0, slowest: 0};"
    "  for (let i = 0; i < count; i++) { const [kind, ms] = await once(i); seen[kind]++;"
    "    seen.slowest = Math.max(seen.slowest, ms); }"
    "  done(seen); })();")


def fifo_waiters(pid):
    """The threads of process `pid` waiting in an open of a FIFO for its other end: the kernel
    names where a sleeping thread waits, and a FIFO's open waits in wait_for_partner."""
    waiting = []
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/wchan") as f:
                if f.read().strip() == "wait_for_partner":
                    waiting.append(task)
        except OSError:
            pass  # the thread has ended
    return waiting


class MarkdownRendering(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="quorlix-e2e-markdown-")
        cls.docs = os.path.join(cls.root, "docs")
        os.makedirs(cls.docs)
        cls.doc = os.path.join(cls.docs, "render.md")
        with open(cls.doc, "w") as f:
            f.write(DOCUMENT)
        cls.image = os.path.join(cls.docs, "gradient.png")
        with open(cls.image, "wb") as f:
            f.write(png(160, 90))
        home = os.path.join(cls.root, "home")
        os.makedirs(home)
        cls.s = Page(home=home)
        cls.s.wait_ready()

    @classmethod
    def tearDownClass(cls):
        cls.s.close()
        shutil.rmtree(cls.root, ignore_errors=True)

    def open_document(self):
        s = self.s
        s.type(".cm-content", CTRL + ALT + "o" + RELEASE)
        s.wait_for("return document.activeElement && document.activeElement.classList.contains('quorlix-openpath-input')")
        s.type(".quorlix-openpath-input", self.doc + "\ue007")
        s.wait_for("return [...document.querySelectorAll('.quorlix-tab-title')].some(t => t.textContent === 'render.md') && "
                   "!document.querySelector('.quorlix-doc-status')", timeout=60)
        s.wait_for("return !!document.querySelector('.cm-md-table')", timeout=30)
        # The cursor starts at the top, away from the table; the image must have loaded.
        s.wait_for("const img = document.querySelector('.quorlix-resizable-image img');"
                   "return img && img.complete && img.naturalWidth === 160", timeout=30)

    def test_1_table_and_image_are_shown_and_a_column_resizes(self):
        s = self.s
        self.open_document()
        table = s.execute(
            "const t = document.querySelector('.cm-md-table');"
            "return {head: [...t.querySelectorAll('th')].map(c => c.textContent),"
            " rows: [...t.querySelectorAll('tbody tr')].map(r => [...r.cells].map(c => c.textContent)),"
            " align: [...t.querySelectorAll('th')].map(c => getComputedStyle(c).textAlign),"
            " handles: t.querySelectorAll('th > .cm-md-col-resize').length}")
        self.assertEqual(table["head"], ["Name", "Kind", "Notes"])
        self.assertEqual(table["rows"], [["alpha", "first", ""], ["beta", "", "last"]])
        self.assertEqual(table["align"], ["left", "center", "right"])
        self.assertEqual(table["handles"], 3)
        src = s.execute("return document.querySelector('.quorlix-resizable-image img').getAttribute('src')")
        self.assertTrue(src.startswith("asset://localhost/"), src)

        # Drag the first column's handle 80 px to the right, as a person would.
        before = s.execute("return document.querySelector('.cm-md-table th').getBoundingClientRect().width")
        handle = s.find(".cm-md-table th .cm-md-col-resize")
        s._request("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
            {"type": "pointerMove", "origin": {ELEMENT: handle}, "x": 0, "y": 0},
            {"type": "pointerDown", "button": 0},
            {"type": "pointerMove", "origin": "pointer", "x": 40, "y": 0, "duration": 50},
            {"type": "pointerMove", "origin": "pointer", "x": 40, "y": 0, "duration": 50},
            {"type": "pointerUp", "button": 0}]}]}, session=True)
        s._request("DELETE", "/actions", session=True)
        s.wait_for("const t = document.querySelector('.cm-md-table');"
                   "return t && t.classList.contains('cm-md-table-sized') && !document.body.classList.contains('quorlix-col-resizing')")
        after = s.execute("return document.querySelector('.cm-md-table th').getBoundingClientRect().width")
        self.assertAlmostEqual(after, before + 80, delta=3)
        # The widths are the document's now: the redrawn widget carries them.
        cols = s.execute("return [...document.querySelectorAll('.cm-md-table col')].map(c => c.style.width)")
        self.assertTrue(all(w.endswith("px") for w in cols), cols)

    def test_2_the_asset_scheme_serves_image_files_only(self):
        s = self.s
        self.assertEqual(s.execute_async(LOAD_IMAGE, self.image), "load")
        text = os.path.join(self.docs, "notes.txt")
        with open(text, "w") as f:
            f.write("not an image\n")
        disguised = os.path.join(self.docs, "disguised.png")
        with open(disguised, "w") as f:
            f.write("secret text named as an image\n")
        # Image bytes under a name that is not an image's: WebKit would draw them if served.
        renamed = os.path.join(self.docs, "gradient.bin")
        shutil.copyfile(self.image, renamed)
        fifo = os.path.join(self.docs, "pipe.png")
        os.mkfifo(fifo)
        # Markup under a name that is not an image's, asked for as "notes.conf\0.svg": the name
        # passes as an SVG's, and the system would open the file up to the NUL.
        conf = os.path.join(self.docs, "notes.conf")
        with open(conf, "w") as f:
            f.write('<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"></svg>\n')
        for path in (text, disguised, renamed, fifo, self.doc, os.path.join(self.docs, "missing.png"), conf + "\0.svg"):
            self.assertEqual(s.execute_async(LOAD_IMAGE, path), "error", path)
        # A FIFO did not block the program: it still answers.
        self.assertEqual(s.execute_async(LOAD_IMAGE, self.image), "load")

    def test_2b_a_fifo_swapped_in_never_holds_the_program(self):
        # The scheme once looked at the path, then opened it: a FIFO swapped in between held the
        # main thread until someone wrote to it. Here the path keeps changing between an image
        # and a FIFO while the page loads it again and again. A prober watches the program's
        # threads: one waiting in a FIFO's open is the fault, whatever the clock says; it then
        # opens the FIFO for writing, which lets the held open go on, so the loads still end.
        s = self.s
        target = os.path.join(self.docs, "swapped.png")
        png_name, fifo_name = os.path.join(self.docs, ".keep-png"), os.path.join(self.docs, ".keep-fifo")
        shutil.copyfile(self.image, png_name)
        os.mkfifo(fifo_name)
        # The prober must be able to see such a wait: a process of ours held in the same open.
        held = subprocess.Popen([sys.executable, "-c", "import sys; open(sys.argv[1], 'rb')", fifo_name])
        try:
            for _ in range(600):
                if fifo_waiters(held.pid):
                    break
                time.sleep(0.05)
            else:
                self.fail("/proc does not show a thread waiting in a FIFO's open (wchan), so a held load could not be seen")
        finally:
            try:
                os.close(os.open(fifo_name, os.O_WRONLY | os.O_NONBLOCK))
            except OSError:
                held.kill()  # it never reached the open
            held.wait()
        pid = s.program_pid()
        seen_held = []
        stop = threading.Event()

        def swap():
            # Hard links keep both files reachable, so a held open can always be let go.
            n = 0
            while not stop.is_set():
                for keep in (png_name, fifo_name):
                    step = os.path.join(self.docs, f".step-{n}")
                    n += 1
                    os.link(keep, step)
                    os.rename(step, target)

        def release():
            while not stop.wait(0.1):
                waiting = fifo_waiters(pid)
                if not waiting:
                    continue
                seen_held.append(waiting)
                try:
                    os.close(os.open(fifo_name, os.O_WRONLY | os.O_NONBLOCK))
                except OSError:
                    pass  # the open went on by itself

        threads = [threading.Thread(target=swap), threading.Thread(target=release)]
        for t in threads:
            t.start()
        try:
            s._request("POST", "/timeouts", {"script": 300000}, session=True)
            result = s.execute_async(LOAD_MANY, target, 800)
        finally:
            stop.set()
            for t in threads:
                t.join()
        print(f"\n{result['load']} loads and {result['error']} refusals, the slowest {result['slowest']:.0f} ms", flush=True)
        held_threads = sorted({task for waiting in seen_held for task in waiting})
        self.assertFalse(seen_held, f"{len(seen_held)} times a thread of the program waited in a FIFO's open (threads {held_threads})")
        # Both kinds of file were met, and the program still answers.
        self.assertGreater(result["load"], 0, result)
        self.assertGreater(result["error"], 0, result)
        self.assertEqual(s.execute_async(LOAD_IMAGE, self.image), "load")

    def test_3_screenshots_light_and_dark(self):
        s = self.s
        os.makedirs(SHOTS, exist_ok=True)
        for theme in ("light", "dark"):
            s.execute(f"localStorage.setItem('quorlix-theme', '{theme}')")
            s.reload()
            self.assertEqual(s.execute("return document.documentElement.dataset.theme"), theme)
            self.open_document()
            time.sleep(0.3)
            s.screenshot(os.path.join(SHOTS, f"markdown-{theme}.png"))


if __name__ == "__main__":
    unittest.main()
