"""export_document on the program's own GTK host under Xvfb (`quorlix-invoke --host gtk`): real
web views, real printing. The files are checked from outside: pdfinfo for the paper, pdftotext
for where the text sits, the PNG header for the image's size, and the temporary folder for
what an export leaves behind (nothing)."""
import glob
import html.parser
import os
import pathlib
import re
import shutil
import signal
import subprocess
import tempfile
import time
import types
import unittest
import urllib.parse

from export_files import (MARGIN_PT, StalledServer, start_gtk_export, stop_gtk_export, colour_pixels, column_texts, export_environment, xvfb, count_colour, exact_height_page, first_word, pdf_pages, pdf_text, pdf_words, png_pixel,
                          png_rows,
                          png_size, write_png)
from harness import INVOKE, Invoke


def child_processes(parent):
    children = []
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except (OSError, ValueError):
            continue
        if int(stat[stat.rindex(")") + 2:].split()[1]) == parent:
            children.append(int(entry))
    return children


class _LocalAddresses(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.found = []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        for element, name in (("img", "src"), ("a", "href"), ("video", "poster"), ("image", "href"), ("image", "xlink:href")):
            if tag == element and attrs.get(name) is not None:
                self.found.append((f"{tag} {name}", attrs[name]))
        if tag in ("img", "source") and attrs.get("srcset"):
            self.found += [(tag + " srcset", candidate.split()[0]) for candidate in attrs["srcset"].split(", ")]


def local_addresses(path):
    """The addresses of an HTML page that a browser follows or loads, in order: img src, each of
    a srcset, a link's href, a video's poster and an SVG image's href."""
    parser = _LocalAddresses()
    with open(path, encoding="utf-8") as f:
        parser.feed(f.read())
    return parser.found


def resolved_file(folder, address):
    """The file an address leads to from a page in `folder`, as a browser finds it; None for
    anything but a file URL."""
    url = urllib.parse.urljoin(pathlib.Path(folder).as_uri() + "/", address)
    parts = urllib.parse.urlsplit(url)
    return urllib.parse.unquote(parts.path) if parts.scheme == "file" else None


class StalledExports:
    """Exports of a page whose image never comes, which wait out the view's 20 s load deadline
    before they print it as missing (a save's twelve, two rounds of it): begun when the module is set up, in harnesses of their own,
    so that they wait beside the other tests rather than the file waiting for them. The tests
    that judge them take what they answered, and when, in their turn."""

    def __init__(self):
        self.server = StalledServer()
        self.root = tempfile.mkdtemp(prefix="qx-export-stalled-")
        self.harnesses = []
        picture = f"http://127.0.0.1:{self.server.port}/image.png"
        self.source = f"![never]({picture})\n\nThe rest of the page.\n"
        self.lone = self.begun(self.begin_lone)
        self.save = self.begun(self.begin_save)

    @staticmethod
    def begun(begin):
        """What `begin` made, or what it raised: the one test that needs it raises it."""
        try:
            return begin()
        except Exception as error:
            return error

    def harness(self, name):
        """A harness with a home and a temporary folder of its own."""
        root = os.path.join(self.root, name)
        tmp = os.path.join(root, "tmp")
        os.makedirs(tmp)
        q = Invoke("--host", "gtk", env=export_environment(root), wrapper=xvfb(tmp))
        self.harnesses.append(q)
        return types.SimpleNamespace(q=q, root=root, tmp=tmp)

    def begin_lone(self):
        run = self.harness("lone")
        run.out = os.path.join(run.root, "stalled.pdf")
        run.sent = time.monotonic()
        run.rid = run.q.send("export_document", {"source": self.source, "title": "x", "mode": "markdown", "format": "pdf",
                                                 "outPath": run.out})
        return run

    def begin_save(self):
        # More exports than the run time has workers: before exports went to the pool of long
        # tasks a save answered only after the first of them gave up.
        run = self.harness("save")
        run.doc = os.path.join(run.root, "doc.txt")
        with open(run.doc, "w") as f:
            f.write("old")
        run.stalled = max(12, 2 + (os.cpu_count() or 4))
        run.pending = [run.q.send("export_document", {"source": self.source, "title": "x", "mode": "markdown", "format": "pdf",
                                                      "outPath": os.path.join(run.root, f"stalled-{n}.pdf")})
                       for n in range(run.stalled)]
        # The exports are under way once the first has written its page: all of them were
        # handed to the run time before the save is.
        deadline = time.monotonic() + 30
        while not glob.glob(os.path.join(run.tmp, "quorlix-export-*", "*.html")) and time.monotonic() < deadline:
            time.sleep(0.02)
        sent = time.monotonic()
        run.reply = run.q.reply(run.q.send("save_file", {"path": run.doc, "content": "new"}), timeout=120)
        run.waited = time.monotonic() - sent
        run.ended_before = [rid for rid in run.pending if rid in run.q.replies]
        return run

    def close(self):
        for q in self.harnesses:
            # A harness with answers no test took (it did not run) would wait out the exports
            # before it ends: the program under its display is ended instead.
            if set(range(1, q.next_id)) - q.answered_at.keys():
                for pid in child_processes(q.proc.pid):
                    os.kill(pid, signal.SIGTERM)
            q.__exit__(None, None, None)
        self.server.close()
        shutil.rmtree(self.root, ignore_errors=True)


stalled = None


def setUpModule():
    global stalled
    stalled = StalledExports()


def tearDownModule():
    stalled.close()


class GtkExport(unittest.TestCase):
    """One harness for the exports that need no special environment."""

    @classmethod
    def setUpClass(cls):
        start_gtk_export(cls, "qx-export-bb-", "tmp with space^caret")

    @classmethod
    def tearDownClass(cls):
        stop_gtk_export(cls)

    def tearDown(self):
        # A test that failed between exports it had sent together leaves the rest running: they
        # end before the next test looks at the temporary folder.
        self.q.settle(timeout=90)

    def export_args(self, name, fmt, source="# Title\n\nSome text.\n", mode="markdown", **extra):
        return {"source": source, "title": name, "mode": mode, "format": fmt, "outPath": os.path.join(self.out, name), **extra}

    def export(self, name, fmt, **arguments):
        args = self.export_args(name, fmt, **arguments)
        kind, value = self.q.call("export_document", args, timeout=90)
        return args["outPath"], kind, value

    def exports(self, *jobs):
        """Exports (name, format, arguments) jobs two at a time, each in a view of its own: yields
        each one's path, kind and value in order, while the next ones run. Each job writes a file
        of its own name, and the temporary folder holds the running exports' files until the last."""
        requests = [self.export_args(name, fmt, **arguments) for name, fmt, arguments in jobs]
        for args, (kind, value) in zip(requests, self.q.calls([("export_document", args) for args in requests], timeout=90)):
            yield args["outPath"], kind, value

    def assert_clean(self):
        self.assertEqual(os.listdir(self.tmp), [], "the export left files in the temporary folder")

    def test_html_is_the_page_itself(self):
        path, kind, value = self.export("page.html", "html", source="| a | b |\n|---|---|\n| 1 | 2 |\n",
                                        tableWidths=[[1, 3]], codeFont='"Fira Code"')
        self.assertEqual((kind, value), ("ok", None))
        with open(path, encoding="utf-8") as f:
            page = f.read()
        self.assertTrue(page.startswith("<!doctype html>\n<html lang=\"en\">\n"))
        self.assertIn(':root { --code-font: "Fira Code", monospace; }', page)
        self.assertIn('<table><colgroup class="quorlix-widths"><col style="width: 25.00%"><col style="width: 75.00%"></colgroup>', page)
        self.assertIn(":root { color-scheme: light dark; }", page)
        self.assert_clean()

    def test_pdf_on_letter_and_a4_with_the_margin(self):
        for locale, size in (("en-US", (612, 792)), ("en-GB", (595.28, 841.89)), (None, (595.28, 841.89))):
            with self.subTest(locale=locale):
                extra = {"locale": locale} if locale else {}
                path, kind, value = self.export(f"paper-{locale}.pdf", "pdf", source="Margin\n\n" + "More text.\n\n" * 80, **extra)
                self.assertEqual((kind, value), ("ok", None))
                pages = pdf_pages(path)
                self.assertGreater(len(pages), 1)
                for width, height in pages:
                    # The engine rounds page sizes to whole points.
                    self.assertAlmostEqual(width, size[0], delta=1)
                    self.assertAlmostEqual(height, size[1], delta=1)
                word, box = first_word(path)
                self.assertEqual(word, "Margin")
                self.assertAlmostEqual(box[0], MARGIN_PT, delta=1)
                self.assertGreaterEqual(box[1], MARGIN_PT - 1)
                self.assertLess(box[1], MARGIN_PT + 30)
                self.assert_clean()

    def test_wide_content_is_scaled_to_the_printable_width(self):
        urls = [f"https://example.com/{c * 3}/a-very-long-path-segment-without-breaks-{c * 40}" for c in "ABCD"]
        table = "| A | B | C | D |\n|---|---|---|---|\n| " + " | ".join(urls) + " |\n"
        block = ('Start\n\n<div style="width: 1250px; background: #eee">left<span style="float: right">RIGHTMARK</span></div>\n\n' +
                 "More text.\n\n" * 120)
        papers = (("en-US", (612, 792)), ("en-GB", (595.28, 841.89)))
        results = self.exports(*[job for locale, _ in papers for job in ((f"table-{locale}.pdf", "pdf", {"source": table, "locale": locale}),
                                                                        (f"wide-{locale}.pdf", "pdf", {"source": block, "locale": locale}))])
        for locale, paper in papers:
            with self.subTest(locale=locale):
                path, kind, value = next(results)
                self.assertEqual((kind, value), ("ok", None))
                # The links break inside their cells: each column is read on its own.
                for url, text in zip(urls, column_texts(path, "ABCD")):
                    self.assertIn(url.replace("-", ""), text)
                path, kind, value = next(results)
                self.assertEqual((kind, value), ("ok", None))
                pages = pdf_pages(path)
                self.assertGreater(len(pages), 1)
                for width, height in pages:
                    self.assertAlmostEqual(width, paper[0], delta=1)
                    self.assertAlmostEqual(height, paper[1], delta=1)
                marks = [box for word, box in pdf_words(path) if word == "RIGHTMARK"]
                self.assertEqual(len(marks), 1)
                self.assertLessEqual(marks[0][2], paper[0] - MARGIN_PT + 1)
                self.assertGreater(marks[0][0], paper[0] / 2)
                starts = [box for word, box in pdf_words(path) if word == "Start"]
                self.assertAlmostEqual(starts[0][0], MARGIN_PT, delta=1)
        self.assert_clean()

    def assert_within_the_printable_box(self, path, paper):
        pages = pdf_pages(path)
        for width, height in pages:
            self.assertAlmostEqual(width, paper[0], delta=1)
            self.assertAlmostEqual(height, paper[1], delta=1)
        for word, box in pdf_words(path):
            self.assertGreaterEqual(box[0], MARGIN_PT - 1, word)
            self.assertGreaterEqual(box[1], MARGIN_PT - 1, word)
            self.assertLessEqual(box[2], paper[0] - MARGIN_PT + 1, word)
            self.assertLessEqual(box[3], paper[1] - MARGIN_PT + 1, word)
        return pages

    def test_every_line_of_a_document_with_a_wide_part_is_on_the_paper(self):
        # pdftotext reads what lies within each page's box, as a reader shows it.
        heads = " | ".join(f"Quarterly_revenue_projection_heading_{i}" for i in range(8))
        notes = ("| " + heads + " |\n|" + "---|" * 8 + "\n| " + " | ".join(f"cell{i}" for i in range(8)) + " |\n\n" +
                 "".join(f"Paragraph P{i:03d} of the note.\n\n" for i in range(300)))
        # A table too wide for the paper all along: its long cells break, six rows a page, a
        # hundred pages.
        rows = ("| " + " | ".join(f"H{c}" for c in range(5)) + " |\n|" + "---|" * 5 + "\n" +
                "".join("| " + " | ".join(f"R{r:04d}C{c}" + "x" * 30 for c in range(5)) + " |\n" for r in range(600)))
        papers = (("en-US", (612, 792)), ("en-GB", (595.28, 841.89)))
        results = self.exports(*[job for locale, _ in papers for job in ((f"notes-{locale}.pdf", "pdf", {"source": notes, "locale": locale}),
                                                                        (f"rows-{locale}.pdf", "pdf", {"source": rows, "locale": locale}))])
        for locale, paper in papers:
            with self.subTest(locale=locale):
                path, kind, value = next(results)
                self.assertEqual((kind, value), ("ok", None))
                self.assert_within_the_printable_box(path, paper)
                text = pdf_text(path)
                self.assertEqual([i for i in range(300) if f"P{i:03d}" not in text], [])
                # The long headings break inside their cells: each column is read on its own.
                columns = column_texts(path, [f"cell{i}" for i in range(8)])
                self.assertEqual([i for i in range(8) if f"Quarterly_revenue_projection_heading_{i}cell{i}" not in columns[i]], [])
                path, kind, value = next(results)
                self.assertEqual((kind, value), ("ok", None))
                self.assert_within_the_printable_box(path, paper)
                text = pdf_text(path)
                # The marks present, found in one pass: a search of the whole text for each of the
                # 3,000 would read it 3,000 times.
                found = set(re.findall(r"R\d{4}C\d", text))
                self.assertEqual([(r, c) for r in range(600) for c in range(5) if f"R{r:04d}C{c}" not in found], [])
        self.assert_clean()

    def test_elements_named_as_document_properties_do_not_break_the_measure(self):
        names = ("body", "createElement", "head", "documentElement", "createTextNode", "scrollWidth")
        shadows = "".join(f'<img name="{n}"><form name="{n}"></form>' for n in names)
        source = shadows + '\n\nStart\n\n<div style="width: 2500px">left<span style="float: right">RIGHTMARK</span></div>\n'
        path, kind, value = self.export("shadowed.pdf", "pdf", source=source, locale="en-GB")
        self.assertEqual((kind, value), ("ok", None))
        self.assert_within_the_printable_box(path, (595.28, 841.89))
        marks = [box for word, box in pdf_words(path) if word == "RIGHTMARK"]
        self.assertEqual(len(marks), 1)
        self.assertGreater(marks[0][0], 595.28 / 2)
        self.assert_clean()

    def test_content_too_wide_for_the_least_scale_is_refused_and_less_is_whole(self):
        for times, locale in ((25, "en-US"), (60, "en-US"), (60, "en-GB")):
            with self.subTest(times=times, locale=locale):
                paper = {"en-US": (612, 792), "en-GB": (595.28, 841.89)}[locale]
                px = round((paper[0] - 2 * MARGIN_PT) * 1.25 * times)
                source = f'Start\n\n<div style="width: {px}px">left<span style="float: right">RIGHTMARK</span></div>\n\nEnd\n'
                path = os.path.join(self.out, f"over-{times}-{locale}.pdf")
                with open(path, "wb") as f:
                    f.write(b"the old file")
                path, kind, value = self.export(os.path.basename(path), "pdf", source=source, locale=locale)
                if times < 60:
                    self.assertEqual((kind, value), ("ok", None))
                    self.assert_within_the_printable_box(path, paper)
                    self.assertEqual(sorted(w for w, _ in pdf_words(path)), ["End", "RIGHTMARK", "Start", "left"])
                else:
                    limit = int((paper[0] - 2 * MARGIN_PT) * 1.25 / 0.0375)
                    self.assertEqual((kind, value), ("err", f"the document is too wide to print ({px} px wide; the limit is {limit} px)"))
                    with open(path, "rb") as f:
                        self.assertEqual(f.read(), b"the old file")
                self.assert_clean()

    def test_an_empty_document_is_one_blank_page(self):
        sources = ("", "<!-- a comment -->\n", "<style>p { color: red }</style>\n", "<div></div>\n")
        papers = (("en-US", (612, 792)), ("en-GB", (595.28, 841.89)))
        results = self.exports(*[(f"empty-{n}-{locale}.pdf", "pdf", {"source": source, "locale": locale})
                                 for n, source in enumerate(sources) for locale, _ in papers])
        for source in sources:
            for locale, paper in papers:
                with self.subTest(source=source, locale=locale):
                    path, kind, value = next(results)
                    self.assertEqual((kind, value), ("ok", None))
                    self.assertEqual(len(self.assert_within_the_printable_box(path, paper)), 1)
                    self.assertEqual(pdf_text(path).strip(), "")
        self.assert_clean()

    def test_png_sizes(self):
        results = self.exports(("short.png", "png", {}), ("long.png", "png", {"source": exact_height_page(8192)}),
                               ("longer.png", "png", {"source": exact_height_page(9000)}))
        path, kind, value = next(results)
        self.assertEqual((kind, value), ("ok", None))
        self.assertEqual(png_size(path), (1600, 1200))
        path, kind, value = next(results)
        self.assertEqual((kind, value), ("ok", None))
        self.assertEqual(png_size(path), (1600, 16384))
        path, kind, value = next(results)
        self.assertEqual((kind, value), ("ok", None))
        self.assertEqual(png_size(path), (1456, 16380))  # scale 1.82
        self.assert_clean()

    def test_png_colours_are_the_page_s(self):
        # Blocks of known colours under the heading; the body's left edge is at 48 CSS px.
        source = ('<div style="background: #ff0000; height: 100px"></div><div style="background: #0000ff; height: 100px"></div>'
                  '<div style="background: #00ff00; height: 100px"></div>\n')
        path, kind, value = self.export("colours.png", "png", source=source)
        self.assertEqual((kind, value), ("ok", None))
        # 2.5rem top margin, then 100 px per block; at scale 2 every CSS pixel is two.
        self.assertEqual(png_pixel(path, 2 * 400, 2 * 90), (255, 0, 0))
        self.assertEqual(png_pixel(path, 2 * 400, 2 * 190), (0, 0, 255))
        self.assertEqual(png_pixel(path, 2 * 400, 2 * 290), (0, 255, 0))
        self.assertEqual(png_pixel(path, 10, 10), (255, 255, 255))
        self.assert_clean()

    def test_lazy_images_are_in_before_the_page_is_measured(self):
        image = os.path.join(self.root, "lazy red.png")
        write_png(image, 300, 200, (255, 0, 0))
        url = "file://" + image.replace(" ", "%20")
        # Far below the first view, unsized: it loads only when asked to, and then makes the page taller.
        source = f'<div style="height: 1500px"></div>\n\n<img loading="lazy" src="{url}">\n\nEnd.\n'
        results = self.exports(("lazy.png", "png", {"source": source}), ("lazy.pdf", "pdf", {"source": source}))
        path, kind, value = next(results)
        self.assertEqual((kind, value), ("ok", None))
        rows, channels = png_rows(path)
        self.assertEqual(count_colour(rows, channels, (255, 0, 0)), 600 * 400)  # all of it, at scale 2
        path, kind, value = next(results)
        self.assertEqual((kind, value), ("ok", None))
        self.assertGreater(colour_pixels(path, (255, 0, 0)), 0)
        self.assert_clean()

    def test_relative_images_resolve_against_the_documents_folder(self):
        docs = os.path.join(self.root, "my docs")
        os.makedirs(os.path.join(docs, "img"))
        write_png(os.path.join(docs, "img", "red.png"), 120, 80, (255, 0, 0))
        blue = os.path.join(self.root, "blue.png")
        write_png(blue, 120, 80, (0, 0, 255))
        notes = os.path.join(docs, "notes.md")
        source = "# Notes\n\n![red](img/red.png)\n"
        absolute = f"# Notes\n\n![blue](file://{blue})\n"
        formats = ("png", "pdf")
        results = self.exports(*[job for fmt in formats for job in (
            ("relative." + fmt, fmt, {"source": source, "documentPath": notes}),
            ("untitled." + fmt, fmt, {"source": source, "documentPath": None}),
            ("absolute." + fmt, fmt, {"source": absolute, "documentPath": notes}))])
        for fmt in formats:
            with self.subTest(format=fmt):
                path, kind, value = next(results)
                self.assertEqual((kind, value), ("ok", None))
                self.assertGreater(colour_pixels(path, (255, 0, 0)), 0)
                # Untitled: nothing to resolve against, exported as it always was.
                path, kind, value = next(results)
                self.assertEqual((kind, value), ("ok", None))
                self.assertEqual(colour_pixels(path, (255, 0, 0)), 0)
                path, kind, value = next(results)
                self.assertEqual((kind, value), ("ok", None))
                self.assertGreater(colour_pixels(path, (0, 0, 255)), 0)
        # Written beside the document, the page keeps the address as written.
        path, kind, value = self.export("relative.html", "html", source=source, documentPath=notes,
                                        outPath=os.path.join(docs, "relative.html"))
        self.assertEqual((kind, value), ("ok", None))
        with open(path, encoding="utf-8") as f:
            page = f.read()
        self.assertIn('src="img/red.png"', page)
        self.assertNotIn("<base", page)
        self.assert_clean()

    def test_an_html_export_in_another_folder_keeps_its_images_and_links(self):
        # A README as people write them: a logo in raw HTML with its dark variant, badges from the
        # web, screenshots in Markdown with spaces, escapes and a query in their names, a picture
        # one folder up, one that is missing, a data: image, addresses in code, links to a picture,
        # to the contributing guide and within the page, a picture wrapped in a link to its full
        # size, a video's poster and an SVG image.
        project = os.path.join(self.root, "project")
        doc = os.path.join(project, "doc")
        files = {"img/pic.png": (255, 0, 0), "img/logo dark.png": (0, 0, 255), "img/shot 1 (final).png": (0, 255, 0),
                 "../assets/banner.png": (255, 255, 0)}
        for name, colour in files.items():
            os.makedirs(os.path.dirname(os.path.join(doc, name)), exist_ok=True)
            write_png(os.path.join(doc, name), 40, 20, colour)
        remote = "https://img.shields.io/badge/build-passing-green.svg?style=flat&logo=x"
        data = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=="
        source = (
            '<p align="center">\n  <picture>\n'
            '    <source media="(prefers-color-scheme: dark)" srcset="img/logo%20dark.png 1x, img/pic.png 2x">\n'
            '    <img src="img/pic.png" alt="Project logo" width="120">\n  </picture>\n</p>\n\n'
            f"# Project\n\n[![build]({remote})](https://ci.example.com) ![inline](<{data}>)\n\n"
            "Run it and see:\n\n![a picture](img/pic.png)\n\n![the first shot](<img/shot 1 (final).png> \"Shot\")\n\n"
            "![banner](../assets/banner.png?v=3#top) and <img src='./img/../img/pic.png' width=20>\n\n"
            "![gone](img/missing.png) <img src=\"img/also missing.png\">\n\n"
            "See [the picture](img/pic.png). In code: `<img src=\"img/pic.png\">`\n\n"
            "```html\n<img src=\"img/pic.png\">\n```\n\n"
            "Read [the guide](CONTRIBUTING.md) and [usage](#usage), or write to [us](mailto:team@example.com).\n\n"
            '<a href="img/shot%201%20(final).png"><img src="img/pic.png" width="20"></a>\n\n'
            '<video poster="../assets/banner.png" controls></video>\n\n'
            '<svg width="40" height="20"><image href="img/pic.png" width="40" height="20"/></svg>\n')
        with open(os.path.join(doc, "CONTRIBUTING.md"), "w") as f:
            f.write("# Contributing\n")
        notes = os.path.join(doc, "notes.md")
        out = os.path.join(project, "out", "notes.html")
        os.makedirs(os.path.dirname(out))
        path, kind, value = self.export("notes.html", "html", source=source, title="notes.md", documentPath=notes, outPath=out)
        self.assertEqual((kind, value), ("ok", None))
        beside, kind, value = self.export("beside.html", "html", source=source, title="notes.md", documentPath=notes,
                                          outPath=os.path.join(doc, "beside.html"))
        self.assertEqual((kind, value), ("ok", None))
        moved, written = local_addresses(path), local_addresses(beside)
        self.assertEqual(len(moved), 20)
        self.assertEqual(len(moved), len(written))
        local = 0
        for (tag, address), (_, as_written) in zip(moved, written):
            with self.subTest(tag=tag, address=as_written):
                found = resolved_file(doc, as_written)
                if found and os.path.isfile(found):
                    # It leads from the output's folder to the file it named from the document's.
                    self.assertTrue(os.path.samefile(resolved_file(os.path.dirname(out), address), found), address)
                    self.assertEqual(urllib.parse.urlsplit(address)[3:], urllib.parse.urlsplit(as_written)[3:])
                    local += 1
                else:
                    self.assertEqual(address, as_written)
        self.assertEqual(local, 13)
        self.assertEqual([a for _, a in moved if a.startswith(("https:", "data:", "mailto:", "#"))],
                         ["https://ci.example.com", remote, data, "#usage", "mailto:team@example.com"])
        # Nothing else of the page differs from the one written beside the document.
        with open(path, encoding="utf-8") as f, open(beside, encoding="utf-8") as g:
            blank = re.compile(r"""(?:src|srcset|href|poster)=(?:"[^"]*"|'[^']*')""")
            self.assertEqual(blank.sub("", f.read()), blank.sub("", g.read()))

    def test_one_pixel_over_the_limit_is_refused(self):
        path, kind, value = self.export("too-long.png", "png", source=exact_height_page(16385))
        self.assertEqual((kind, value), ("err", "the document is too long for a single image (16385 px tall; the limit is 16384 px). "
                                                "Export it as PDF instead"))
        self.assertFalse(os.path.exists(path))
        self.assert_clean()

    def test_failures_leave_nothing_behind(self):
        missing = os.path.join(self.out, "no such folder")
        for fmt in ("html", "pdf", "png"):
            with self.subTest(format=fmt):
                target = os.path.join(missing, "x." + fmt)
                kind, value = self.q.call("export_document", {"source": "x", "title": "x", "mode": "code", "format": fmt,
                                                              "outPath": target}, timeout=90)
                self.assertEqual((kind, value), ("err", f"couldn't write {target}: No such file or directory (os error 2)"))
                self.assert_clean()
        for fmt in ("PDF", "Html", "jpg"):
            path, kind, value = self.export("bad." + fmt, fmt)
            self.assertEqual((kind, value), ("err", f'unknown export format "{fmt}"'))
            self.assertFalse(os.path.exists(path))
        self.assert_clean()

    def test_tables_the_parser_would_fill_to_millions_of_cells(self):
        # 14 KB: a header of 2,000 columns over 3,000 one-character rows, 6 million cells once
        # filled. Refused at once, by its header's line; the deadline only guards against a hang.
        source = "Notes\n\n" + "x|" * 2000 + "\n" + "-|" * 2000 + "\n" + "x\n" * 3000
        path = os.path.join(self.out, "wide.html")
        kind, value = self.q.call("export_document", {"source": source, "title": "wide", "mode": "markdown", "format": "html",
                                                      "outPath": path}, timeout=30)
        self.assertEqual((kind, value), ("err", "the table at line 3 is too large to export"))
        self.assertFalse(os.path.exists(path))
        # A real table of 200 columns by 10,000 rows is exported whole.
        source = "|" + " h |" * 200 + "\n|" + "---|" * 200 + "\n" + ("|" + " c |" * 200 + "\n") * 10000
        path, kind, value = self.export("tall.html", "html", source=source)
        self.assertEqual((kind, value), ("ok", None))
        with open(path, encoding="utf-8") as f:
            page = f.read()
        self.assertEqual(page.count("<td>c</td>"), 200 * 10000)
        self.assert_clean()

    def test_a_table_pasted_in_fenced_code_exports(self):
        # 400,000 rows of 10 columns, four million cells: as code it is no table.
        table = "|" + " h |" * 10 + "\n|" + "---|" * 10 + "\n" + ("|" + " 1 |" * 10 + "\n") * 400_000
        source = "# Dump\n\n```\n" + table + "```\n\n| x | y |\n|---|---|\n| 1 | 2 |\n"
        path, kind, value = self.export("fenced.html", "html", source=source)
        self.assertEqual((kind, value), ("ok", None))
        with open(path, encoding="utf-8") as f:
            page = f.read()
        self.assertEqual(page.count("|" + " 1 |" * 10 + "\n"), 400_000)
        self.assertIn("<th>x</th>", page)

    def renderers(self):
        """The Markdown renderers running now under this harness."""
        parents, names = {}, {}
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as f:
                    stat = f.read()
            except OSError:
                continue
            names[int(entry)] = stat[stat.index("(") + 1:stat.rindex(")")]
            parents[int(entry)] = int(stat[stat.rindex(")") + 2:].split()[1])

        def ours(pid):
            while pid > 1:
                if pid == self.q.proc.pid:
                    return True
                pid = parents.get(pid, 0)
            return False
        # The kernel keeps 15 characters of a name.
        return [pid for pid, name in names.items() if name == "quorlix-markdow" and ours(pid)]

    def test_only_a_regular_file_is_written(self):
        fifo = os.path.join(self.out, "fifo.html")
        os.mkfifo(fifo)
        try:
            kind, value = self.q.call("export_document", {"source": "x", "title": "x", "mode": "code", "format": "html",
                                                          "outPath": fifo}, timeout=30)
        finally:
            # Should the export wait for a reader, this one releases it.
            reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
            os.close(reader)
        self.assertEqual((kind, value), ("err", f"couldn't write {fifo}: not a regular file"))
        # A link to a regular file is written through, and stays a link.
        target = os.path.join(self.out, "target.html")
        with open(target, "w") as f:
            f.write("old")
        link = os.path.join(self.out, "link.html")
        os.symlink(target, link)
        self.assertEqual(self.q.call("export_document", {"source": "new", "title": "x", "mode": "code", "format": "html",
                                                         "outPath": link}), ("ok", None))
        self.assertTrue(os.path.islink(link))
        with open(target, encoding="utf-8") as f:
            self.assertIn('<pre class="quorlix-plain">new</pre>', f.read())
        self.assert_clean()

    def test_an_export_onto_a_hard_link_of_an_open_document_says_so(self):
        # The export keeps the file's other links, so it writes into the very inode the document
        # maps: the document's reads say that the export replaced it, not another program.
        doc = os.path.join(self.out, "notes.txt")
        with open(doc, "w") as f:
            f.write("".join(f"line {i} of the notes\n" for i in range(5000)))
        link = os.path.join(self.out, "notes.html")
        os.link(doc, link)
        self.q.ok("open_file", {"path": doc})
        self.assertEqual(self.q.call("export_document", {"source": "short", "title": "x", "mode": "code", "format": "html",
                                                         "outPath": link}, timeout=90), ("ok", None))
        self.assertEqual(os.stat(doc).st_ino, os.stat(link).st_ino)
        said = f"{doc} was overwritten by an export from Quorlix while it was open; open it again"
        self.assertEqual(self.q.err("get_line_range", {"path": doc, "startLine": 4000, "endLine": 4002}), said)
        self.assertEqual(self.q.err("search_file", {"path": doc, "query": "notes", "options": {"isRegex": False, "caseSensitive": True,
                         "wholeWord": False}, "startOffset": 0, "maxMatches": 3}), said)
        self.q.ok("release_document", {"path": doc})
        os.unlink(link)
        os.unlink(doc)

    def test_a_write_that_does_not_fit_keeps_the_old_file(self):
        # A real full disk: a tmpfs of four pages, one of them taken by the file being replaced.
        disk = os.path.join(self.root, "small disk")
        os.makedirs(disk)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16k,mode=0755", "tmpfs", disk], capture_output=True, text=True)
        if mounted.returncode != 0:
            self.skipTest("a tmpfs cannot be mounted here: " + mounted.stderr.strip())
        self.addCleanup(subprocess.run, ["umount", disk], check=True)
        # Text enough for a page larger than the room left (12 KiB); a PDF (its fonts alone) and an
        # image of a few paragraphs are already some hundreds of KiB, and a taller image only
        # takes longer to make.
        def notes(paragraphs):
            return "# Notes\n\n" + "".join(f"Paragraph {i}: " + "lorem ipsum dolor sit amet " * 12 + "\n\n" for i in range(paragraphs))
        sources = {"html": notes(90), "pdf": notes(10), "png": notes(10)}
        old = os.urandom(4096)

        def export(path, fmt):
            return self.q.call("export_document", {"source": sources[fmt], "title": "notes.md", "mode": "markdown", "format": fmt,
                                                   "outPath": path}, timeout=90)

        full = "No space left on device (os error 28)"
        for fmt in ("html", "pdf", "png"):
            with self.subTest(format=fmt):
                keep = os.path.join(disk, "keep." + fmt)
                with open(keep, "wb") as f:
                    f.write(old)
                os.chmod(keep, 0o640)
                self.assertEqual(export(keep, fmt), ("err", f"couldn't write {keep}: {full}"))
                with open(keep, "rb") as f:
                    self.assertEqual(f.read(), old)
                self.assertEqual(os.stat(keep).st_mode & 0o7777, 0o640)
                self.assertEqual(os.listdir(disk), ["keep." + fmt])
                # Through a link from elsewhere: the link's file is kept, and the link stays.
                link = os.path.join(self.out, "to-keep." + fmt)
                os.symlink(keep, link)
                self.assertEqual(export(link, fmt), ("err", f"couldn't write {link}: {full}"))
                self.assertEqual(os.readlink(link), keep)
                with open(keep, "rb") as f:
                    self.assertEqual(f.read(), old)
                self.assertEqual(os.listdir(disk), ["keep." + fmt])
                os.unlink(link)
                os.unlink(keep)
                self.assert_clean()
        # A new file that does not fit is not left behind half written.
        with open(os.path.join(disk, "filler"), "wb") as f:
            f.write(old)
        new = os.path.join(disk, "new.html")
        self.assertEqual(export(new, "html"), ("err", f"couldn't write {new}: {full}"))
        self.assertEqual(os.listdir(disk), ["filler"])
        # One that fits replaces the file whole, keeping its permissions.
        keep = os.path.join(disk, "keep.html")
        with open(keep, "wb") as f:
            f.write(old)
        os.chmod(keep, 0o604)
        self.assertEqual(self.q.call("export_document", {"source": "short", "title": "x", "mode": "code", "format": "html",
                                                         "outPath": keep}), ("ok", None))
        with open(keep, encoding="utf-8") as f:
            self.assertIn('<pre class="quorlix-plain">short</pre>', f.read())
        self.assertEqual(os.stat(keep).st_mode & 0o7777, 0o604)
        self.assertEqual(sorted(os.listdir(disk)), ["filler", "keep.html"])

    def test_a_script_in_the_document_changes_nothing(self):
        source = ("ORIGINAL text.\n\n<script>document.body.innerHTML = '<h1>REPLACED</h1>' + '<div style=\"height:40000px\"></div>';"
                  "location.href = 'https://example.invalid/';</script>\n\n<img src=x onerror=\"document.body.innerHTML='ONERROR'\">\n")
        results = self.exports(("script.pdf", "pdf", {"source": source}), ("script.png", "png", {"source": source}))
        path, kind, value = next(results)
        self.assertEqual((kind, value), ("ok", None))
        text = pdf_text(path)
        self.assertIn("ORIGINAL", text)
        self.assertNotIn("REPLACED", text)
        self.assertNotIn("ONERROR", text)
        path, kind, value = next(results)
        self.assertEqual((kind, value), ("ok", None))
        self.assertEqual(png_size(path), (1600, 1200))
        self.assert_clean()

    def test_two_exports_at_once(self):
        first = self.q.send("export_document", {"source": "# One\n", "title": "one", "mode": "markdown", "format": "pdf",
                                                "outPath": os.path.join(self.out, "one.pdf")})
        second = self.q.send("export_document", {"source": "# Two\n", "title": "two", "mode": "markdown", "format": "png",
                                                 "outPath": os.path.join(self.out, "two.png")})
        self.assertEqual(self.q.reply(first, 90), {"id": first, "ok": None})
        self.assertEqual(self.q.reply(second, 90), {"id": second, "ok": None})
        self.assertIn("One", pdf_text(os.path.join(self.out, "one.pdf")))
        self.assertEqual(png_size(os.path.join(self.out, "two.png")), (1600, 1200))
        self.assert_clean()


class RenderDeadline(unittest.TestCase):
    """Markdown the parser would take minutes over, in a harness whose render deadline is 4 s
    rather than the program's 60 s: the behaviour is the same, and the suite does not spend
    minutes of its cores on renders that are stopped anyway (each of the four holds a core until
    its deadline)."""

    DEADLINE = 4

    @classmethod
    def setUpClass(cls):
        start_gtk_export(cls, "qx-export-deadline-", QUORLIX_EXPORT_RENDER_DEADLINE=str(cls.DEADLINE))

    @classmethod
    def tearDownClass(cls):
        stop_gtk_export(cls)

    export_args = GtkExport.export_args
    export = GtkExport.export
    assert_clean = GtkExport.assert_clean
    renderers = GtkExport.renderers

    def test_markdown_the_parser_takes_minutes_over_is_answered_and_the_next_call_too(self):
        # Shapes the parser is quadratic in, with no table to foresee: each answer comes by the
        # render's deadline, with the text, or with the page when it finished before. All four at
        # once: each renderer holds a core, or its share of the two, until the deadline on the
        # clock stops it, so together they take one deadline rather than one for every pair.
        too_complex = "the document is too complex to render as Markdown"
        cases = [(shape, piece, size) for size in (500_000, 1_000_000) for shape, piece in (("rows", "a|b\n-|-|-\n"), ("images", "![[]()"))]
        sent = []
        for shape, piece, size in cases:
            path = os.path.join(self.out, f"{shape}-{size}.html")
            args = {"source": piece * (size // len(piece)), "title": shape, "mode": "markdown", "format": "html", "outPath": path}
            sent.append((shape, size, path, self.q.send("export_document", args), time.monotonic()))
        for shape, size, path, rid, started in sent:
            answer = self.q.reply(rid, timeout=90)
            answered = self.q.answered_at[rid] - started
            # Minutes without the deadline; the margin is for a loaded machine.
            self.assertLess(answered, self.DEADLINE + 40, f"{shape} {size}")
            if shape == "rows" or size == 1_000_000:
                self.assertEqual(answer.get("err"), too_complex, f"{shape} {size}")
                self.assertFalse(os.path.exists(path))
            else:
                self.assertTrue("ok" in answer or answer["err"] == too_complex, f"{shape} {size}: {answer}")
        # The program answers the next call as ever, and nothing of the renders is left.
        path, kind, value = self.export("after.html", "html")
        self.assertEqual((kind, value), ("ok", None))
        self.assertEqual(self.renderers(), [])
        self.assert_clean()


class GtkExportEnvironment(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="qx-export-env-")
        self.tmp = os.path.join(self.root, "tmp")
        os.makedirs(self.tmp)
        self.env = export_environment(self.root)

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def test_the_system_country_comes_before_the_locale_argument(self):
        self.env["LC_PAPER"] = "en_US.UTF-8"
        out = os.path.join(self.root, "letter.pdf")
        with Invoke("--host", "gtk", env=self.env, wrapper=xvfb(self.tmp)) as q:
            self.assertIsNone(q.ok("export_document", {"source": "x", "title": "x", "mode": "code", "format": "pdf",
                                                       "outPath": out, "locale": "en-GB"}, timeout=90))
        width, height = pdf_pages(out)[0]
        self.assertAlmostEqual(width, 612, delta=1)
        self.assertAlmostEqual(height, 792, delta=1)

    def test_a_picture_that_never_comes_prints_as_missing_after_20_s(self):
        run = stalled.lone  # sent when the module was set up
        if isinstance(run, Exception):
            raise run
        kind, value = run.q.answer(run.rid, timeout=90)
        elapsed = run.q.answered_at[run.rid] - run.sent
        self.assertEqual((kind, value), ("ok", None))
        # The program's 20 s, on the same clock, counted from before the call was sent.
        self.assertGreater(elapsed, 19)
        text = pdf_text(run.out)
        self.assertIn("never", text)
        self.assertIn("The rest of the page.", text)
        self.assertEqual(os.listdir(run.tmp), [])
        # The harness (and the host under it) goes on.
        self.assertIsNone(run.q.ok("export_document", {"source": "y", "title": "y", "mode": "code", "format": "html",
                                                       "outPath": run.out + ".html"}))

    def test_a_page_the_view_cannot_read_is_an_error_and_the_output_is_kept(self):
        self.env["LD_PRELOAD"] = os.environ["QUORLIX_DENY_PAGE_READ"]
        with Invoke("--host", "gtk", env=self.env, wrapper=xvfb(self.tmp)) as q:
            for fmt in ("pdf", "png"):
                with self.subTest(format=fmt):
                    out = os.path.join(self.root, "kept." + fmt)
                    with open(out, "wb") as f:
                        f.write(b"the user's own bytes")
                    kind, value = q.call("export_document", {"source": "# Title\n", "title": "x", "mode": "markdown",
                                                             "format": fmt, "outPath": out}, timeout=90)
                    self.assertEqual(kind, "err")
                    self.assertTrue(value.startswith("the export view couldn't load the page: "), value)
                    self.assertIn("Permission denied", value)
                    with open(out, "rb") as f:
                        self.assertEqual(f.read(), b"the user's own bytes")
                    self.assertEqual(os.listdir(self.tmp), [])

    def exports_with_tmpdir(self, tmpdir):
        """(format, reply) of a PDF and a PNG export with TMPDIR set to `tmpdir` (bytes)."""
        env = {os.fsencode(k): os.fsencode(v) for k, v in self.env.items()}
        wrapper = tuple(os.fsencode(part) for part in xvfb(self.tmp)[:-1]) + (b"TMPDIR=" + tmpdir,)
        results = []
        with Invoke("--host", "gtk", env=env, wrapper=wrapper) as q:
            for fmt in ("pdf", "png"):
                reply = q.call("export_document", {"source": "# Title\n", "title": "x", "mode": "markdown", "format": fmt,
                                                   "outPath": os.path.join(self.root, "tmpdir." + fmt)}, timeout=90)
                results.append((fmt, reply))
        return results

    def test_a_temporary_folder_named_with_dot_dot(self):
        os.makedirs(os.path.join(self.root, "a"))
        for fmt, reply in self.exports_with_tmpdir(os.fsencode(os.path.join(self.root, "a", "..", "tmp"))):
            self.assertEqual(reply, ("ok", None), fmt)
        self.assertEqual(os.listdir(self.tmp), [])

    def test_a_temporary_folder_whose_name_is_not_utf8_fails_at_once(self):
        tmpdir = os.fsencode(self.root) + b"/tmp-\xff"
        os.makedirs(tmpdir)
        (_, pdf_reply), (_, png_reply) = self.exports_with_tmpdir(tmpdir)
        self.assertEqual(pdf_reply, ("err", "the temporary PDF path isn't valid UTF-8"))
        # The view cannot load a page from there either: said at once, not after the load deadline.
        self.assertEqual(png_reply[0], "err")
        self.assertNotIn("timed out", png_reply[1])
        self.assertEqual(os.listdir(tmpdir), [])
        self.assertFalse(os.path.exists(os.path.join(self.root, "tmpdir.pdf")))

    def test_without_a_display_the_gtk_host_fails_as_the_program_does(self):
        p = subprocess.run([INVOKE, "--host", "gtk"], input="", capture_output=True, text=True, env=self.env, timeout=60)
        self.assertEqual(p.returncode, 101)
        self.assertIn("error while building Quorlix: cannot open a display", p.stderr)

    def test_the_headless_host_says_export_needs_a_display(self):
        with Invoke(env=self.env) as q:
            for fmt in ("html", "pdf", "png"):
                self.assertEqual(q.err("export_document", {"source": "x", "title": "x", "mode": "code", "format": fmt,
                                                           "outPath": os.path.join(self.root, "x")}),
                                 "export needs a display: this host has no web view to render in")


    def test_a_save_does_not_wait_behind_stalled_exports(self):
        # Every export waits for an image that never comes (20 s, the page load's deadline); the
        # exports and the save were sent when the module was set up.
        run = stalled.save
        if isinstance(run, Exception):
            raise run
        self.assertIn("ok", run.reply, run.reply)
        # Each export holds out for 20 s: a save that waited for a worker they held answers after one.
        self.assertFalse(run.ended_before, "an export ended before the save answered")
        print(f"\nthe save answered after {run.waited:.2f} s beside {run.stalled} stalled exports", flush=True)
        for rid in run.pending:
            self.assertEqual(run.q.reply(rid, timeout=180), {"id": rid, "ok": None})
        with open(run.doc, encoding="utf-8") as f:
            self.assertEqual(f.read(), "new")


    def test_what_an_export_killed_mid_way_left_goes_at_the_next_start(self):
        server = StalledServer()
        try:
            q = Invoke("--host", "gtk", env=self.env, wrapper=xvfb(self.tmp))
            with q:
                q.send("export_document", {"source": f"![never](http://127.0.0.1:{server.port}/image.png)\nSecret text.\n",
                                           "title": "x", "mode": "markdown", "format": "pdf",
                                           "outPath": os.path.join(self.root, "killed.pdf")})
                # The export's folder holds its page, named with the process id, while the image
                # never comes.
                deadline = time.monotonic() + 30
                pages = []
                while not pages and time.monotonic() < deadline:
                    time.sleep(0.1)
                    pages = [os.path.join(d, f) for d in glob.glob(os.path.join(self.tmp, "quorlix-export-*"))
                             for f in os.listdir(d) if f.endswith(".html")]
                self.assertEqual(len(pages), 1, os.listdir(self.tmp))
                folder = os.path.dirname(pages[0])
                pid = int(os.path.basename(pages[0]).split("-")[2])
                os.kill(pid, signal.SIGKILL)
                q.proc.wait(60)
            self.assertTrue(os.path.isdir(folder))
            with open(pages[0], encoding="utf-8") as f:
                self.assertIn("Secret text.", f.read())
            # A folder of a process that still runs stays.
            alive = os.path.join(self.tmp, f"quorlix-export-{os.getpid()}-aB3xYz")
            os.mkdir(alive)
            # The next start sweeps it away; the harness ends once the sweep has.
            with Invoke("--host", "gtk", env=self.env, wrapper=xvfb(self.tmp)) as q:
                self.assertEqual(q.close(), 0)
            self.assertEqual(os.listdir(self.tmp), [os.path.basename(alive)])
        finally:
            server.close()


if __name__ == "__main__":
    unittest.main()
