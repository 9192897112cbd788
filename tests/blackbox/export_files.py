"""Reading exported files from outside: the PNG header, pdfinfo's page sizes and pdftotext's
word boxes. Shared by the black-box and end-to-end export tests."""
import html
import os
import shutil
import socket
import struct
import subprocess
import tempfile
import threading
import zlib

from harness import Invoke, under_display

# 18 mm in points: the margin on every side of a PDF page.
MARGIN_PT = 18 / 25.4 * 72


def xvfb(tmpdir):
    """Runs the harness under a virtual display; the export's TMPDIR is set inside, so that
    xvfb-run keeps its own files elsewhere."""
    return under_display("env", f"TMPDIR={tmpdir}")


def export_environment(root):
    """The environment of a harness that exports: home, data, cache and settings under `root`,
    and none of the caller's locale, display or TMPDIR."""
    env = dict(os.environ, HOME=root, XDG_DATA_HOME=os.path.join(root, "data"),
               XDG_CACHE_HOME=os.path.join(root, "cache"), XDG_CONFIG_HOME=os.path.join(root, "config"))
    for name in ("LC_ALL", "LC_PAPER", "LANG", "DISPLAY", "TMPDIR"):
        env.pop(name, None)
    return env


def start_gtk_export(cls, prefix, tmp_name="tmp", **settings):
    """Gives an export test class a folder of its own (`root`, with `tmp` and `out` in it) and a
    program on the GTK host under a display of its own (`q`); `settings` are further environment
    variables."""
    cls.root = tempfile.mkdtemp(prefix=prefix)
    cls.tmp = os.path.join(cls.root, tmp_name)
    os.makedirs(cls.tmp)
    cls.out = os.path.join(cls.root, "out")
    os.makedirs(cls.out)
    cls.q = Invoke("--host", "gtk", env=dict(export_environment(cls.root), **settings), wrapper=xvfb(cls.tmp))


def export_pdfs(cls, jobs, in_flight=2, timeout=300):
    """Exports (name, source, locale, document path or None) jobs as PDFs into the class's `out`
    folder, a few at a time, each expected to succeed; gives each name's path."""
    def requests():
        for name, source, locale, document in jobs:
            yield "export_document", {"source": source, "title": name, "mode": "markdown", "format": "pdf", "locale": locale,
                                      "outPath": os.path.join(cls.out, name), "documentPath": document}
    results = {}
    for (name, *_), reply in zip(jobs, cls.q.calls(requests(), in_flight, timeout=timeout)):
        assert reply == ("ok", None), (name, reply)
        results[name] = os.path.join(cls.out, name)
    return results


def stop_gtk_export(cls):
    """Ends what start_gtk_export began."""
    cls.q.__exit__(None, None, None)
    shutil.rmtree(cls.root, ignore_errors=True)


def png_chunks(path):
    """An 8-bit RGB or RGBA PNG's width, height, channels and inflated image data."""
    with open(path, "rb") as f:
        data = f.read()
    width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
    assert depth == 8 and colour in (2, 6), (depth, colour)
    idat, at = [], 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"IDAT":
            idat.append(data[at + 8:at + 8 + length])
        at += 12 + length
    return width, height, 4 if colour == 6 else 3, zlib.decompress(b"".join(idat))


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", head[:8]
    return struct.unpack(">II", head[16:24])


def png_rows(path):
    """The decoded rows of an 8-bit RGB or RGBA PNG, each a bytes object of its pixels."""
    width, height, channels, raw = png_chunks(path)
    stride, rows, previous = width * channels, [], bytes(width * channels)
    # The "up" filter adds the row above byte by byte: done on whole rows as numbers, each byte's
    # carry kept out of the next.
    low, high = int.from_bytes(b"\x7f" * stride, "big"), int.from_bytes(b"\x80" * stride, "big")
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if kind in (0, 2):
            if kind == 2:
                a, b = int.from_bytes(line, "big"), int.from_bytes(previous, "big")
                line = bytearray((((a & low) + (b & low)) ^ ((a ^ b) & high)).to_bytes(stride, "big"))
            rows.append(bytes(line))
            previous = line
            continue
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    return rows, channels


def png_right_ink(path, count, below):
    """Each row's last `count` pixels and the `count` before them as bytes, 1 where a pixel is ink
    (any of red, green and blue below `below`) and 0 elsewhere, read without decoding whole rows:
    the export writes every row with the "up" filter, which needs only the same pixel of the row
    above."""
    width, height, channels, raw = png_chunks(path)
    stride, start = width * channels, (width - 2 * count) * channels
    size = stride - start
    low, high = int.from_bytes(b"\x7f" * size, "big"), int.from_bytes(b"\x80" * size, "big")
    dark = bytes(1 if v < below else 0 for v in range(256))
    previous, rows = 0, []
    for y in range(height):
        base = y * (stride + 1)
        kind = raw[base]
        assert kind in (0, 2), kind
        a = int.from_bytes(raw[base + 1 + start:base + 1 + stride], "big")
        # The same byte-wise sum as png_rows', on the columns read only.
        line = (((a & low) + (previous & low)) ^ ((a ^ previous) & high)) if kind == 2 else a
        data = line.to_bytes(size, "big")
        # Each channel's bytes become 1 where dark; a pixel is ink where any of its three is.
        ink = 0
        for channel in range(3):
            ink |= int.from_bytes(data[channel::channels].translate(dark), "big")
        rows.append(ink.to_bytes(2 * count, "big"))
        previous = line
    return rows


def png_pixel(path, x, y):
    """The (red, green, blue) of one pixel."""
    rows, channels = png_rows(path)
    return tuple(rows[y][x * channels:x * channels + 3])


def write_png(path, width, height, rgb):
    """A one-colour 8-bit RGB PNG."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def count_colour(rows, channels, rgb, tolerance=8):
    """How many pixels of decoded rows are within `tolerance` of `rgb` in every channel."""
    # Each channel's bytes become 1 where near and 0 elsewhere; the three together, as numbers,
    # keep a 1 only where all are near, and their set bits are the pixels.
    near = [bytes(1 if abs(v - rgb[i]) <= tolerance else 0 for v in range(256)) for i in range(3)]
    n = 0
    for row in rows:
        both = int.from_bytes(row[0::channels].translate(near[0]), "big")
        both &= int.from_bytes(row[1::channels].translate(near[1]), "big")
        both &= int.from_bytes(row[2::channels].translate(near[2]), "big")
        n += both.bit_count()
    return n


def colour_pixels(path, rgb):
    """How many pixels of an exported PNG, or of every page of a PDF rendered at 72 dpi beside it,
    are `rgb`."""
    if path.endswith(".png"):
        return count_colour(*png_rows(path), rgb)
    folder, prefix = os.path.dirname(path), os.path.basename(path) + "-page"
    subprocess.run(["pdftoppm", "-r", "72", "-png", path, os.path.join(folder, prefix)], check=True, timeout=60)
    pages = sorted(p for p in os.listdir(folder) if p.startswith(prefix))
    return sum(count_colour(*png_rows(os.path.join(folder, p)), rgb) for p in pages)


_outputs = {}


def tool_output(argv, path):
    """The output of `argv`, a reader of the file at `path`: run once for each version of the
    file, as the tests read one export several ways and a big one takes a while to read."""
    info = os.stat(path)
    key = (tuple(argv), path, info.st_ino, info.st_mtime_ns, info.st_size)
    if key not in _outputs:
        _outputs[key] = subprocess.run(argv, capture_output=True, text=True, check=True).stdout
    return _outputs[key]


def pdf_pages(path):
    """Each page's size in points, from pdfinfo."""
    out = tool_output(["pdfinfo", "-f", "1", "-l", "999", path], path)
    sizes = []
    for line in out.splitlines():
        if line.startswith("Page") and "size:" in line:
            fields = line.split("size:")[1].split()
            sizes.append((float(fields[0]), float(fields[2])))
    return sizes


def first_word(path):
    """The first word of page 1 and its box (xMin, yMin, xMax, yMax), from pdftotext -bbox."""
    out = tool_output(["pdftotext", "-bbox", "-f", "1", "-l", "1", path, "-"], path)
    for line in out.splitlines():
        line = line.strip()
        if line.startswith("<word "):
            attrs = dict(part.split("=") for part in line[len("<word "):line.index(">")].split())
            word = line[line.index(">") + 1:line.index("</word>")]
            return word, tuple(float(attrs[k].strip('"')) for k in ("xMin", "yMin", "xMax", "yMax"))
    return None, None


def pdf_page_words(path):
    """Every page's words with their boxes (xMin, yMin, xMax, yMax), from pdftotext -bbox."""
    out = tool_output(["pdftotext", "-bbox", path, "-"], path)
    pages = []
    for line in out.splitlines():
        line = line.strip()
        if line.startswith("<page "):
            pages.append([])
        elif line.startswith("<word "):
            attrs = dict(part.split("=") for part in line[len("<word "):line.index(">")].split())
            word = html.unescape(line[line.index(">") + 1:line.index("</word>")])
            pages[-1].append((word, tuple(float(attrs[k].strip('"')) for k in ("xMin", "yMin", "xMax", "yMax"))))
    return pages


def pdf_words(path):
    """Every word of every page with its box (xMin, yMin, xMax, yMax), from pdftotext -bbox."""
    return [word for page in pdf_page_words(path) for word in page]


def column_texts(path, heads):
    """The text of each column of a table whose cells may wrap, read from the word boxes: the
    words from each head's left edge to the next head's, in page and line order, joined without
    spaces, and without the hyphens pdftotext would drop at a line's end. `heads` are the header
    cells' first words, left to right (or the columns' left edges in points); each column's
    text starts with its head."""
    words = [(page, word, box) for page, on_page in enumerate(pdf_page_words(path)) for word, box in on_page]
    starts = [h if isinstance(h, (int, float)) else min(box[0] for _, word, box in words if word.startswith(h)) for h in heads]
    columns = [[] for _ in heads]
    for page, word, box in words:
        for i in reversed(range(len(heads))):
            if box[0] >= starts[i] - 1:
                columns[i].append((page, round(box[1]), box[0], word))
                break
    return ["".join(w for *_, w in sorted(column)).replace("-", "") for column in columns]


def pdf_text(path):
    return tool_output(["pdftotext", path, "-"], path)


def exact_height_page(height):
    """Markdown whose export page is exactly `height` CSS px tall: the body's top and bottom
    margins (2.5rem each) plus one block."""
    return f'<div style="height: {height - 80}px; background: #def"></div>\n'


class StalledServer:
    """Accepts connections and never answers them."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.held = []
        self.stop = False
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while not self.stop:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            self.held.append(conn)

    def close(self):
        self.stop = True
        self.sock.close()
        for c in self.held:
            c.close()
