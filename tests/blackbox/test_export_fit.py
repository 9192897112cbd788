"""PDF and PNG exports of notes as people write them, with a long link, a long key, a wide table or
a fixed-width block among ordinary paragraphs, on the program's own GTK host under Xvfb. Whatever
is too wide breaks or is shrunk alone: the paragraphs keep the size of a plain note's, and every
word lies inside the paper's margins or the image."""
import os
import statistics
import unittest

from export_files import MARGIN_PT, column_texts, pdf_pages, pdf_text, pdf_words, png_right_ink, png_size, start_gtk_export, stop_gtk_export

PAPERS = {"en-GB": (595.28, 841.89), "en-US": (612, 792)}


def paragraphs(n, mark="P"):
    return "".join(f"{mark}{i:03d} is a short paragraph of an ordinary note, with a few more words to fill its line.\n\n" for i in range(n))


def url(length, mark):
    """A link of `length` characters with no place a line may break."""
    text, i = f"https://example.com/{mark}/", 0
    while len(text) < length:
        text += f"part{i:03d}_"
        i += 1
    return text[:length]


def table(columns, rows, cell):
    return ("| " + " | ".join(f"Head{c}" for c in range(columns)) + " |\n|" + "---|" * columns + "\n" +
            "".join("| " + " | ".join(cell(r, c) for c in range(columns)) + " |\n" for r in range(rows)))


def url_cell(r, c):
    return f"https://example.org/r{r}/c{c}/a_path_to_something_{r}{c}"


# The notes of the probe: each is 60 paragraphs (P000-P029 before the wide part, Q000-Q029 after)
# unless named otherwise, and `long` lists the unbroken texts that must be found whole.
NOTES = {
    "plain": (paragraphs(30) + paragraphs(30, "Q"), []),
    "link150": (paragraphs(30) + f"See [the link]({url(150, 'L')}) or {url(150, 'M')} here.\n\n" + paragraphs(30, "Q"), [url(150, "M")]),
    "link400": (paragraphs(30) + f"See {url(400, 'L')} here.\n\n" + paragraphs(30, "Q"), [url(400, "L")]),
    "link1000": (paragraphs(30) + f"See {url(1000, 'L')} here.\n\n" + paragraphs(30, "Q"), [url(1000, "L")]),
    "urls8": (paragraphs(30) + table(8, 12, url_cell) + "\n" + paragraphs(30, "Q"), []),
    "report12": (paragraphs(30) + table(12, 10, lambda r, c: f"r{r}c{c}value") + "\n",
                 [f"r{r}c{c}value" for r in range(10) for c in range(12)]),
    "key2000": (paragraphs(30) + f"Key `{'k' * 2000}` end.\n\n" + paragraphs(30, "Q"), ["k" * 2000]),
    "key3000": (paragraphs(30) + f"Key `{'k' * 3000}` end.\n\n" + paragraphs(30, "Q"), ["k" * 3000]),
    "word3000": (paragraphs(30) + f"Word {'w' * 3000} end.\n\n" + paragraphs(30, "Q"), ["w" * 3000]),
}


# A table of long keys in code, a box 300 px wide and a sentence a row (its first word T000...).
KEYS_AND_BOX = "| Option | Sample | Description |\n|---|---|---|\n" + "".join(
    f"| `scheduler.compaction.max_entries{r}` | <span style=\"display: inline-block; width: 300px\">BOXED</span> | "
    f"T{r:03d} is how many entries are kept before the oldest are dropped. |\n" for r in range(6))


def body_height(path, marks=("P", "Q")):
    """The median height of the paragraphs' first words (P000, Q012, ...), in points."""
    heights = [box[3] - box[1] for word, box in pdf_words(path) if len(word) == 4 and word[0] in marks and word[1:].isdigit()]
    return statistics.median(heights) if heights else 0


class ExportFit(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        start_gtk_export(cls, "qx-export-fit-")
        # The plain note is the measure of reading size and one of the notes checked below: it
        # is exported once for both.
        cls.plain, cls.plain_paths = {}, {}
        for locale, path in zip(PAPERS, cls.exports_ok([(f"plain-{locale}.pdf", NOTES["plain"][0], locale) for locale in PAPERS])):
            cls.plain[locale], cls.plain_paths[locale] = body_height(path), path

    @classmethod
    def tearDownClass(cls):
        stop_gtk_export(cls)

    @classmethod
    def exports_ok(cls, jobs):
        """Exports (name, source, locale) jobs in the format their names end in, two at a time:
        yields each one's path in order once it is written, while the next ones run. An export
        has a view of its own, and each takes more than one core only part of the time."""
        def requests():
            for name, source, locale in jobs:
                args = {"source": source, "title": name, "mode": "markdown", "format": name.rsplit(".", 1)[1],
                        "outPath": os.path.join(cls.out, name)}
                if locale:
                    args["locale"] = locale
                yield "export_document", args
        for (name, _, _), (kind, value) in zip(jobs, cls.q.calls(requests(), timeout=180)):
            assert (kind, value) == ("ok", None), (name, kind, value)
            yield os.path.join(cls.out, name)

    def assert_reading_size(self, path, locale, marks=("P", "Q")):
        self.assertGreater(self.plain[locale], 10)
        self.assertAlmostEqual(body_height(path, marks), self.plain[locale], delta=self.plain[locale] * 0.05)

    def assert_inside_the_margins(self, path, locale):
        paper = PAPERS[locale]
        for width, height in pdf_pages(path):
            self.assertAlmostEqual(width, paper[0], delta=1)
            self.assertAlmostEqual(height, paper[1], delta=1)
        for word, box in pdf_words(path):
            self.assertGreaterEqual(box[0], MARGIN_PT - 1, word)
            self.assertGreaterEqual(box[1], MARGIN_PT - 1, word)
            self.assertLessEqual(box[2], paper[0] - MARGIN_PT + 1, word)
            self.assertLessEqual(box[3], paper[1] - MARGIN_PT + 1, word)

    def assert_every_word(self, path, source_words, long=()):
        # pdftotext joins lines, dropping a hyphen that ends one: texts broken across lines are
        # compared without their hyphens.
        text = pdf_text(path)
        joined = "".join(text.split()).replace("-", "")
        words = set(text.split())
        self.assertEqual([w for w in source_words if w not in words], [])
        self.assertEqual([t[:40] for t in long if t.replace("-", "") not in joined], [])

    def test_a_long_word_link_key_or_wide_table_leaves_the_note_at_reading_size(self):
        paths = self.exports_ok([(f"{name}-{locale}.pdf", source, locale) for name, (source, _) in NOTES.items() if name != "plain"
                                 for locale in PAPERS])
        for name, (source, long) in NOTES.items():
            for locale in PAPERS:
                with self.subTest(note=name, locale=locale):
                    path = self.plain_paths[locale] if name == "plain" else next(paths)
                    self.assert_reading_size(path, locale)
                    self.assert_inside_the_margins(path, locale)
                    marks = [w for w in source.split() if len(w) == 4 and w[0] in "PQ" and w[1:].isdigit()]
                    self.assertGreater(len(marks), 29)
                    self.assert_every_word(path, marks, long)
                    if name == "urls8":
                        # The links break inside their cells: each column is read on its own.
                        starts = sorted({round(box[0]) for word, box in pdf_words(path) if word.startswith("Head")})
                        self.assertEqual(len(starts), 8)
                        columns = column_texts(path, starts)
                        self.assertEqual([(r, c) for r in range(12) for c in range(8) if url_cell(r, c).replace("-", "") not in columns[c]], [])

    def test_a_book_with_a_wide_table_at_its_end_keeps_every_page_at_reading_size(self):
        cells = [f"r{r}c{c}value" for r in range(10) for c in range(12)]
        # Some 60 pages: every page is printed as the first and the last are.
        book = paragraphs(600) + paragraphs(600, "Q") + table(12, 10, lambda r, c: f"r{r}c{c}value") + "\n"
        paths = self.exports_ok([(f"book-{locale}.pdf", book, locale) for locale in PAPERS])
        for locale in PAPERS:
            with self.subTest(locale=locale):
                path = next(paths)
                self.assertGreater(len(pdf_pages(path)), 50)
                self.assert_reading_size(path, locale)
                self.assert_inside_the_margins(path, locale)
                self.assert_every_word(path, cells + ["P599", "Q599"])

    def test_what_cannot_wrap_is_shrunk_alone(self):
        columns40 = table(40, 6, lambda r, c: f"x{r}y{c}")
        notes = {
            # 40 columns of whole words cannot fit at full size: the table alone is smaller.
            "columns40": (paragraphs(10) + columns40 + "\n" + paragraphs(10, "Q"), [f"x{r}y{c}" for r in range(6) for c in range(40)]),
            # A fixed-width block between paragraphs: its far end is on the page.
            "div3600": (paragraphs(10) + '<div style="width: 3600px; background: #eef">LEFTEND<span style="float: right">RIGHTEND</span></div>\n\n' +
                        paragraphs(10, "Q"), ["LEFTEND", "RIGHTEND"]),
            # Long keys that a smaller type would bring onto the page, beside a box of fixed width
            # that no type makes narrower: the table takes that type once and is shrunk whole
            # for the rest, its words no smaller than the two need.
            "keys-and-box": (paragraphs(10) + KEYS_AND_BOX + "\n" + paragraphs(10, "Q"), [f"T{r:03d}" for r in range(6)] + ["BOXED"]),
        }
        paths = self.exports_ok([(f"{name}-{locale}.pdf", source, locale) for name, (source, _) in notes.items() for locale in PAPERS])
        for name, (source, cells) in notes.items():
            for locale in PAPERS:
                with self.subTest(note=name, locale=locale):
                    path = next(paths)
                    self.assert_reading_size(path, locale)
                    self.assert_inside_the_margins(path, locale)
                    self.assert_every_word(path, cells + ["P009", "Q009"])
                    if name == "div3600":
                        right = [box for word, box in pdf_words(path) if word == "RIGHTEND"]
                        self.assertGreater(right[0][0], PAPERS[locale][0] / 2)
                    if name == "keys-and-box":
                        # Three quarters of the reading size, shrunk by less than a tenth more on
                        # A4; made smaller twice, the words were six tenths of it.
                        self.assertGreater(body_height(path, ("T",)), self.plain[locale] * 0.68)

    def test_a_reference_table_whose_keys_squeeze_its_sentences_prints_them_smaller(self):
        # A configuration reference's tables: dotted keys, types and defaults in whole words take
        # most of the page at reading size and leave the descriptions a few words a line. Beside
        # them, tables whose sentences have room: names and descriptions, and a public API list of
        # five columns (API, Description, Auth, HTTPS, CORS) with its short descriptions. Their
        # first words mark the rows.
        sentence = "is how many entries are kept in memory before the oldest ones are dropped and written to the file"
        config = "".join(
            f"### `server.http{t}`\n\nThe options of this part.\n\n| Option | Type | Default | Description |\n|---|---|---|---|\n" +
            "".join(f"| `server.http{t}.interval{r}` | list of strings | `\"/var/lib/app\"` | K{t}{r:02d} {sentence}. |\n"
                    for r in range(6)) + "\n" for t in range(3))
        names = "| Name | Description |\n|---|---|\n" + "".join(f"| name{r} | N{r:03d} {sentence}. |\n" for r in range(6))
        apis = "| API | Description | Auth | HTTPS | CORS |\n|---|---|---|---|---|\n" + "".join(
            f"| Amazonscraperapi{r} | A{r:03d} scrape product data and prices | `apiKey` | Yes | Unknown |\n" for r in range(6))
        source = paragraphs(6) + config + names + "\n" + apis + "\n" + paragraphs(6, "Q")
        paths = self.exports_ok([(f"reference-{locale}.pdf", source, locale) for locale in PAPERS])
        for locale in PAPERS:
            with self.subTest(locale=locale):
                path = next(paths)
                self.assert_reading_size(path, locale)
                self.assert_reading_size(path, locale, ("N", "A"))
                self.assert_inside_the_margins(path, locale)
                keys = [f"server.http{t}.interval{r}" for t in range(3) for r in range(6)]
                self.assert_every_word(path, keys + [f"Amazonscraperapi{r}" for r in range(6)] + ["P005", "Q005"])
                # Three quarters of the reading size: at full size each description took five
                # or six lines of a column a fifth of the page wide.
                self.assertAlmostEqual(body_height(path, ("K",)) / self.plain[locale], 0.75, delta=0.05)

    def test_right_to_left_content_that_overflows_to_the_left_is_whole(self):
        hebrew = [f"שלום{i}" for i in range(40)]
        notes = {
            "rtl-table": paragraphs(10) + '<div dir="rtl">\n\n' + table(12, 6, lambda r, c: f"ת{r}א{c}שלוםעולם") + "\n</div>\n\n" +
            paragraphs(10, "Q"),
            "rtl-prose": paragraphs(10) + '<div dir="rtl">\n\n' + "".join(" ".join(hebrew[i:i + 10]) + "\n\n" for i in range(0, 40, 10)) +
            f"קישור {url(150, 'R')} סוף\n\n</div>\n\n" + paragraphs(10, "Q"),
        }
        paths = self.exports_ok([(f"{name}-{locale}.pdf", source, locale) for name, source in notes.items() for locale in PAPERS])
        for name, source in notes.items():
            for locale in PAPERS:
                with self.subTest(note=name, locale=locale):
                    path = next(paths)
                    self.assert_reading_size(path, locale)
                    self.assert_inside_the_margins(path, locale)
                    # pdftotext marks right-to-left runs with embedding controls and may give a
                    # word's letters and digits apart: the words are counted in the text without
                    # them.
                    text = "".join(c for c in pdf_text(path) if not c.isspace() and not 0x202A <= ord(c) <= 0x202E)
                    if name == "rtl-table":
                        self.assertEqual(text.count("שלוםעולם"), 6 * 12)
                    else:
                        self.assertEqual(text.count("שלום"), len(hebrew))
                        # The link's pieces, read among the Hebrew words around it; a low line
                        # that ends a line of a right-to-left paragraph is shown at its other end.
                        latin = "".join(c for c in text if not 0x0590 <= ord(c) <= 0x05FF and c not in "-_")
                        self.assertIn(url(150, "R").replace("_", ""), latin)

    def test_the_width_is_measured_with_the_print_rules(self):
        # On screen these cells do not wrap (pre) and the block is narrow; on paper both differ.
        code = "".join(f"<pre>{'line%03d ' % n + 'c' * 100}</pre>" for n in range(40))
        notes = {
            "pre-cells": paragraphs(5) + f"<table><tr><td>{code}</td><td>{code}</td></tr></table>\n\n" + paragraphs(5, "Q"),
            "print-width": "<style>@media print { .wide { width: 2500px; } }</style>\n\n" + paragraphs(10) +
            '<div class="wide">LEFTEND<span style="float: right">RIGHTEND</span></div>\n\n' + paragraphs(10, "Q"),
        }
        paths = self.exports_ok([(f"{name}-{locale}.pdf", source, locale) for name, source in notes.items() for locale in PAPERS])
        for name, source in notes.items():
            for locale in PAPERS:
                with self.subTest(note=name, locale=locale):
                    path = next(paths)
                    self.assert_reading_size(path, locale)
                    self.assert_inside_the_margins(path, locale)
                    words = [w for w, _ in pdf_words(path)]
                    if name == "pre-cells":
                        self.assertGreater(len(pdf_pages(path)), 1)
                        self.assertEqual(sum(1 for n in range(40) for w in words if w == f"line{n:03d}"), 80)
                    else:
                        self.assertIn("RIGHTEND", words)

    def test_a_code_line_longer_than_a_page_is_never_cut_across_pages(self):
        # One 3,000-character line in a fence, 42 lines on Letter: taller than a page. At some
        # places in a note WebKit printed its first line half on one page and half on the next.
        line = "".join(f"{n:04d}" + "x" * 96 for n in range(30))
        fence = "```\n" + line + "\n```\n\n" + paragraphs(10, "Q")
        def note(k):
            return "".join(f"Paragraph {i} of the note before the code.\n\n" for i in range(40 + k * 13)) + fence
        paths = self.exports_ok([(f"fence-{k}.pdf", note(k), "en-US") for k in range(24)])
        for k in range(24):
            with self.subTest(position=k):
                path = next(paths)
                self.assert_inside_the_margins(path, "en-US")
                self.assertIn(line, "".join(pdf_text(path).split()))

    def test_png_keeps_wide_parts_inside_the_image(self):
        notes = {
            "urls8": NOTES["urls8"],
            "report12": NOTES["report12"],
            "link150": NOTES["link150"],
            "div3600": (paragraphs(3) + '<div style="width: 3600px; height: 40px; background: #000"></div>\n', []),
        }
        paths = self.exports_ok([(f"{name}.png", source, None) for name, (source, _) in notes.items()])
        for name in notes:
            with self.subTest(note=name):
                path = next(paths)
                self.assertEqual(png_size(path)[0], 1600)
                # White in the last 4 pixel columns of every row; ink near them, where the body
                # ends (732 CSS px of 800, at scale 2).
                ink = png_right_ink(path, 200, below=200)
                self.assertEqual([y for y, row in enumerate(ink) if any(row[-4:])], [])
                self.assertTrue(any(any(row[:-4]) for row in ink))


if __name__ == "__main__":
    unittest.main()
