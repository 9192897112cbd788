"""PDF and PNG exports of whole documents as people write them: a README with many tables (in
quotes, in lists, tall and wide), a page of raw HTML with a folded list, a fixed-width block and
preformatted text, and an API document with a 13-column table and a table of links. On both
papers and in the image, every cell and word is there, inside the paper, on no page's cut, and
the prose keeps the size of a plain note's."""
import os
import re
import statistics
import subprocess
import unicodedata
import unittest

from export_files import MARGIN_PT, column_texts, count_colour, pdf_page_words, pdf_pages, pdf_text, pdf_words, png_rows, start_gtk_export, stop_gtk_export

PAPERS = {"en-GB": (595.28, 841.89), "en-US": (612, 792)}
WORDS = ["apple", "river", "stone", "cloud", "vivid", "cedar", "maple", "ocean", "amber", "delta", "ember", "frost", "grove",
         "haven", "ivory", "jolly"]
CELL = re.compile(r"\b(?:" + "|".join(WORDS) + r")\d+\b")


def prose(n, mark):
    return "".join(f"{mark}{i:03d} is a paragraph of the document's own prose, long enough to wrap onto a second line of the page.\n\n"
                   for i in range(n))


def table(columns, rows, prefix="", first=0):
    head = prefix + "| " + " | ".join(f"H{c}" for c in range(columns)) + " |\n" + prefix + "|" + "---|" * columns + "\n"
    return head + "".join(prefix + "| " + " | ".join(f"{WORDS[c % 16]}{first + r}" for c in range(columns)) + " |\n" for r in range(rows))


README = (
    "# Orchard\n\nOrchard keeps a record of trees.\n\n" + prose(4, "Rd") +
    "## Options\n\n> **Note:** every option of the command line, at a glance:\n>\n" + table(14, 3, "> ") + "\n" + prose(2, "Re") +
    "> Inside a quote, in a list:\n>\n> - the first item\n>\n" + table(14, 3, ">   ", 10) + "\n" +
    "> > A quote in a quote:\n> >\n" + table(14, 3, "> > ", 20) + "\n" + prose(3, "Rf") +
    "## Every tree\n\n" + prose(2, "Rg") + table(16, 90, first=100) + "\n" + prose(3, "Rh") +
    "## Summary\n\n" + table(12, 8, first=300) + "\n" + prose(12, "Ri") +
    '<table width="1500">' + "".join("<tr>" + "".join(f"<td>{WORDS[c]}{400 + r}</td>" for c in range(8)) + "</tr>" for r in range(25)) +
    "</table>\n\n" + prose(2, "Rj") +
    "## Building\n\n```\n" + "".join(f"step {i}: make orchard TARGET=tree{i}\n" for i in range(12)) + "```\n\n" + prose(2, "Rk"))

RAW = (
    "<h1>Orchard</h1>\n\n<p align=\"center\">A record of trees.</p>\n\n<details>\n<summary>Translations:</summary>\n\n" +
    "".join(f"- [Tongue{i}](https://example.com/t/{i})\n" for i in range(27)) + "\n</details>\n\n" + prose(3, "Ha") +
    '<div style="width:1400px">\n\n' + prose(40, "Hw") + "</div>\n\n" + prose(3, "Hb") +
    '<pre style="white-space:pre">' + "".join(f"{i:03d} " + " ".join(f"c{i}x{k}" for k in range(30)) + "\n" for i in range(80)) +
    "</pre>\n\n" + prose(3, "Hc") + "A claim[^1] and another[^2].\n\n[^1]: The first note.\n[^2]: The second note.\n")


def api_table(rows):
    names = ["Userstack", "AmberOne", "Wikipedia", "Weatherly", "Numbers", "Randomuser", "Abstract", "Zippopotam"]
    out = "| API | Description | Auth | HTTPS | CORS | Link |\n|---|---|---|---|---|---|\n"
    for r in range(rows):
        out += (f"| {names[r % 8]}{r} | Looks up address data and place names for service {r} | `apiKey` | Yes | Unknown | "
                f"https://example.com/documentation/api/v{r}/reference/endpoints?format=json&key=abcdef{r} |\n")
    return out


# A list of services as such lists are written: one name among the short ones is a long run of
# letters, which may break; no other word may.
LONG_NAME = "Geocodingservicesforeverycountryandeveryregionoftheworld"


def service_table(rows):
    names = ["Userstack", "AmberOne", "Wikipedia", "Weatherly", "Numbers", "Randomuser", "Abstract", "Zippopotam"]
    out = "| API | Description | Auth | HTTPS | CORS |\n|---|---|---|---|---|\n"
    for r in range(rows):
        name = LONG_NAME if r == 2 else f"{names[r % 8]}{r}"
        out += f"| {name} | Returns the weather, the time and the currency of a place named in service {r} | `OAuth` | No | Yes |\n"
    return out


API = ("# Service API\n\n" + prose(3, "Aa") + "## Endpoints\n\n" + table(13, 20, first=500) + "\n" + prose(3, "Ab") +
       "## Public services\n\n" + api_table(24) + "\n" + prose(3, "Ac") + "## Geocoding\n\n" + service_table(6) + "\n" + prose(2, "Ad"))


def link(r):
    return f"https://example.com/{r}/" + "".join(f"segment{k:02d}{r}_" for k in range(16))


# Six columns of short words and one long link a row.
LINKS = ("# Sources\n\n" + prose(3, "La") + "## Where each comes from\n\n" +
         "| Name | Kind | Owner | Year | State | Address |\n|---|---|---|---|---|---|\n" +
         "".join(f"| {WORDS[0]}{700 + r} | {WORDS[1]}{700 + r} | {WORDS[2]}{700 + r} | {WORDS[3]}{700 + r} | {WORDS[4]}{700 + r} | {link(r)} |\n"
                 for r in range(30)) + "\n" + prose(3, "Lb"))

# A code block of long lines that wrap in the image, then the document's end.
CODE = prose(3, "Ca") + "```\n" + "".join(f"{i:03d} " + "word " * 45 + "\n" for i in range(110)) + "```\n\n" + \
    "Cz000 is the last paragraph of the document and must be whole in the image.\n"


def section_start(k):
    return ["```\nmake notes\nmake check\nmake install\n```\n\n", table(4, 4, first=600 + 4 * k), "- the first step\n- the second step\n\n",
            "> A word of warning,\n> on two lines.\n\n"][k % 4]


# Sections of every length, each starting with a code block, a table, a list or a quote: some
# heading meets the end of a page on either paper.
NOTES = "".join(prose(5 + k % 7, "N" + "abcdefghijklmnopqrstuvwxyzABCDEFGH"[k]) + f"## Section{k} heading\n\n" + section_start(k)
                for k in range(28)) + prose(3, "Nz")

def services(paragraphs):
    """A service list after some paragraphs: a heading and a table of 16 rows, a page or more of
    them and wider than the page only by its long name. After 23 paragraphs its heading meets the
    end of a Letter page, after 25 that of an A4 page."""
    return "# Services\n\n" + prose(paragraphs, "Sa") + "## Geocoding\n\n" + service_table(16) + "\n" + prose(3, "Sb")


# Sections of a manual, each a heading and then a list or a code block of 30 lines, longer than a
# heading may take with it to the next page: it is cut between its lines.
LONG_SECTIONS = "# Manual\n\n" + "".join(
    prose(1 + (k * 7 + 3) % 9, "K" + "abcdefgh"[k]) + f"## Section{k} long\n\n" +
    ("".join(f"- item {i} of a long list of things\n" for i in range(30)) if k % 2 else
     "```\n" + "".join(f"line {i} of code\n" for i in range(30)) + "```\n") + "\n" for k in range(8))

# A list of public APIs as such lists are written: a heading and a table of five columns a
# category, short words beside each name. Some names are one word a little wider than a fifth of
# the page, which the columns of short words leave room for; one is wider than the page could give.
WHOLE_NAMES = ["Amazonscraperapi", "Screenshotlayer", "Openweathermap"]
# Whole on Letter; A4 leaves it less than it needs beside the other columns' longest words (in
# Noto Sans, the sans-serif face the set-up installs).
LETTER_NAME = "Scrapingantwebscraperapi"
API_ROWS = {
    "Development": [("24 Pull Requests", "Project to promote open source collaboration during December", "No", "Yes", "Yes"),
                    ("Amazonscraperapi", "Scrape Amazon product pages", "`apiKey`", "Yes", "Unknown"),
                    ("ApicAgent", "Extract device details from user-agent string", "No", "Yes", "Yes"),
                    ("BetterMeta", "Return website meta tags with JSON", "`X-Mashape-Key`", "Yes", "Unknown"),
                    ("Screenshotlayer", "Capture highly customizable snapshots of any website", "`apiKey`", "Yes", "Yes"),
                    (LONG_NAME, "Addresses and places of every country", "`apiKey`", "Yes", "Yes"),
                    (LETTER_NAME, "Extract structured data from any website", "No", "Yes", "Yes")],
    "Weather": [("7Timer!", "Weather, especially for Astroweather", "No", "No", "Unknown"),
                ("Openweathermap", "Weather", "`apiKey`", "Yes", "Unknown"),
                ("RainViewer", "Radar data collected from different websites across the Internet", "No", "Yes", "Unknown")],
}
API_LIST = "# Public APIs\n\n" + prose(2, "Pa") + "".join(
    f"## {category}\n\n" + prose(1, "P" + category[0].lower()) + "| API | Description | Auth | HTTPS | CORS |\n|---|---|---|---|---|\n" +
    "".join(f"| [{name}](https://example.com/{name[:20].lower().replace(' ', '-')}) | {' | '.join(rest)} |\n" for name, *rest in rows) + "\n"
    for category, rows in API_ROWS.items()) + prose(2, "Pz")

# A README with readers everywhere: emoji in its headings, lists and table, its own name in
# Korean, Chinese and Japanese, a paragraph in Korean and contributors named in Hangul.
SCRIPTS = ("# 🚀 Orbit\n\nOrbit keeps your notes in sync ✨. Read this in 한국어, 简体中文 or 日本語.\n\n"
           "## 📦 Install\n\n- 🟥 Stop the old service.\n- 🟩 Start the new one.\n\n"
           "## 한국어\n\nOrbit은 메모를 동기화합니다. 설치하려면 아래 명령을 실행하세요.\n\n"
           "## Contributors\n\n| Name | Work |\n|---|---|\n| 윤세영 | 🐛 bugs |\n| 张伟 | 📖 docs |\n| 山田太郎 | 🌐 translation |\n")
SCRIPT_WORDS = ["🚀", "✨", "📦", "🟥", "🟩", "🐛", "📖", "🌐", "한국어", "메모를", "동기화합니다.", "윤세영", "简体中文", "日本語",
                "张伟", "山田太郎"]

# A configuration reference: under each option group's heading a sentence and a table of its
# options, a long dotted key in code, a type, a default in code and a sentence of 9 to 28 words.
CONFIG_WORDS = ("entries kept before older ones are dropped when the server writes each request to this file and rotates it "
                "daily after the seconds waited for a reply").split()


def config_reference(groups):
    doc, n = "# Configuration reference\n\n" + prose(1, "Pr"), 0
    for g in range(groups):
        prefix = f"scheduler.compaction{g}"
        doc += f"### `{prefix}`\n\n" + prose(1, f"P{'abcdefgh'[g]}") + "| Option | Type | Default | Description |\n|---|---|---|---|\n"
        for r in range(6):
            n += 1
            words = [CONFIG_WORDS[(n * 7 + i * 3) % len(CONFIG_WORDS)] for i in range(9 + (n * 5) % 20)]
            doc += f"| `{prefix}.max_entries{r}` | list of strings | `\"/var/lib/app\"` | {' '.join(words).capitalize()}. |\n"
        doc += "\n"
    return doc


CONFIG = config_reference(6)
CONFIG_KEYS = [f"scheduler.compaction{g}.max_entries{r}" for g in range(6) for r in range(6)]

DOCUMENTS = {"readme": README, "raw": RAW, "api": API, "notes": NOTES, "links": LINKS, "services": services(23),
             "services2": services(25), "manual": LONG_SECTIONS}
PLAIN = prose(40, "Pl")


def prose_height(path, marks):
    heights = [b[3] - b[1] for w, b in pdf_words(path) if len(w) == 5 and w[:2] in marks and w[2:].isdigit()]
    return statistics.median(heights) if heights else 0


class ExportDocuments(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        start_gtk_export(cls, "qx-export-docs-")
        # The images first: they take the longest, and the short ones fill in beside them.
        jobs = [(f"{name}.png", source, None, "png") for name, source in DOCUMENTS.items()
                if name not in ("notes", "services", "services2", "manual")]  # as tall as an image may be
        jobs.append(("code.png", CODE, None, "png"))
        jobs += [(f"plain-{locale}.pdf", PLAIN, locale, "pdf") for locale in PAPERS]
        jobs.append(("scripts.pdf", SCRIPTS, "en-GB", "pdf"))
        jobs += [(f"apis-{locale}.pdf", API_LIST, locale, "pdf") for locale in PAPERS]
        jobs += [(f"config-{locale}.pdf", CONFIG, locale, "pdf") for locale in PAPERS]
        for name, source in DOCUMENTS.items():
            jobs += [(f"{name}-{locale}.pdf", source, locale, "pdf") for locale in PAPERS]
        cls.results = cls.export_all(jobs)
        cls.plain = {locale: prose_height(cls.results[f"plain-{locale}.pdf"], ("Pl",)) for locale in PAPERS}

    @classmethod
    def tearDownClass(cls):
        stop_gtk_export(cls)

    @classmethod
    def export_all(cls, jobs, in_flight=2):
        """Runs the exports a few at a time: each has a view of its own, and a busy machine still
        loads each page well within the view's deadline."""
        def requests():
            for name, source, locale, fmt in jobs:
                args = {"source": source, "title": name, "mode": "markdown", "format": fmt, "outPath": os.path.join(cls.out, name)}
                if locale:
                    args["locale"] = locale
                yield "export_document", args
        results = {}
        for (name, *_), reply in zip(jobs, cls.q.calls(requests(), in_flight, timeout=300)):
            assert reply == ("ok", None), (name, reply)
            results[name] = os.path.join(cls.out, name)
        return results

    def test_every_cell_and_word_is_on_the_paper_at_reading_size(self):
        for name, source in DOCUMENTS.items():
            cells = sorted(set(CELL.findall(source)))
            marks = sorted(set(re.findall(r"\b[A-Z][a-z]\d{3}\b", source)))
            # The paragraphs of the fixed-width block (Hw) are the block's own, shrunk with it.
            prefixes = tuple(sorted({m[:2] for m in marks} - {"Hw"}))
            for locale, paper in PAPERS.items():
                with self.subTest(document=name, locale=locale):
                    path = self.results[f"{name}-{locale}.pdf"]
                    words = pdf_words(path)
                    present = {w for w, _ in words}
                    self.assertEqual([c for c in cells + marks if c not in present], [])
                    for width, height in pdf_pages(path):
                        self.assertAlmostEqual(width, paper[0], delta=1)
                        self.assertAlmostEqual(height, paper[1], delta=1)
                    # A line cut across a page's end lies partly outside the margins on both pages.
                    # A word's box is its font's ascent and descent, which in Noto Sans (1.36 em)
                    # reach past a heading's line (1.25 em) by a tenth of the box at most.
                    outside = [w for w, b in words if b[0] < MARGIN_PT - 1 or b[1] + (b[3] - b[1]) / 10 < MARGIN_PT - 1 or
                               b[2] > paper[0] - MARGIN_PT + 1 or b[3] - (b[3] - b[1]) / 10 > paper[1] - MARGIN_PT + 1]
                    self.assertEqual(outside, [])
                    self.assertGreater(self.plain[locale], 10)
                    self.assertAlmostEqual(prose_height(path, prefixes), self.plain[locale], delta=self.plain[locale] * 0.05)
                    if name == "raw":
                        self.assertEqual([f"Tongue{i}" for i in range(27) if f"Tongue{i}" not in present], [])
                    # The document's end is on its last page: no page is left blank after it.
                    pages = pdf_text(path).split("\f")[:len(pdf_pages(path))]
                    self.assertEqual([i for i, page in enumerate(pages) if not page.strip()], [])

    def test_no_page_ends_in_a_heading(self):
        headings = {"Options", "Every tree", "Summary", "Building", "Endpoints", "Public services", "Geocoding",
                    "Where each comes from"} | {f"Section{k} heading" for k in range(28)} | {f"Section{k} long" for k in range(8)}
        for name in DOCUMENTS:
            for locale in PAPERS:
                with self.subTest(document=name, locale=locale):
                    path = self.results[f"{name}-{locale}.pdf"]
                    pages = pdf_text(path).split("\f")[:len(pdf_pages(path)) - 1]
                    last = [[line.strip() for line in page.splitlines() if line.strip()][-1:] for page in pages]
                    self.assertEqual([(i + 1, end) for i, end in enumerate(last) if end and end[0] in headings], [])

    def test_no_page_is_left_mostly_empty_before_what_could_have_started_on_it(self):
        # Only a block of at most half a page is kept whole and moves to the next page, with the
        # heading before it: the text of every page but the last reaches below 40 % of it.
        for name in DOCUMENTS:
            for locale, paper in PAPERS.items():
                with self.subTest(document=name, locale=locale):
                    pages = pdf_page_words(self.results[f"{name}-{locale}.pdf"])
                    reach = [(max(b[3] for _, b in words) - MARGIN_PT) / (paper[1] - 2 * MARGIN_PT) for words in pages[:-1]]
                    self.assertEqual([(i + 1, round(r, 2)) for i, r in enumerate(reach) if r < 0.4], [])

    def test_a_table_taller_than_the_rest_of_its_page_is_cut_at_rows_with_its_header_on_each_page(self):
        names = re.compile(r"(?:Userstack|AmberOne|Wikipedia|Weatherly|Numbers|Randomuser|Abstract|Zippopotam)\d+$")
        for name in ["services", "services2"]:
            for locale in PAPERS:
                with self.subTest(document=name, locale=locale):
                    pages = pdf_page_words(self.results[f"{name}-{locale}.pdf"])
                    rows = [w for words in pages for w, _ in words if names.match(w) or w.startswith(LONG_NAME[:12])]
                    self.assertEqual(len(rows), 16)
                    for number, words in enumerate(pages, 1):
                        # Each page's rows lie below a header row of the table.
                        tops = [b[1] for w, b in words if names.match(w)]
                        heads = [b[1] for w, b in words if w == "Description"]
                        if tops:
                            self.assertTrue(heads and min(heads) < min(tops), number)

    def test_a_table_cut_into_pieces_repeats_its_header_on_each(self):
        for locale in PAPERS:
            with self.subTest(locale=locale):
                words = pdf_words(self.results[f"readme-{locale}.pdf"])
                # The 90-row table and nothing else has a sixteenth column.
                heads = sum(1 for w, _ in words if w == "H15")
                self.assertGreater(heads, 1)
                rows = [int(w[5:]) for w, _ in words if w.startswith("jolly")]
                self.assertEqual(sorted(rows), list(range(100, 190)))

    def test_table_words_break_only_where_nothing_else_fits(self):
        # A word of a table cell broken across lines reads as two words; every word but the long
        # links and the long name is found whole, while the table is shrunk or the long words
        # take what the others leave.
        cells = re.findall(r"(?m)^\|(.*)\|$", API[API.index("## Public services"):])
        words = {w.strip("`") for row in cells for cell in row.split("|") for w in cell.split()}
        ordinary = sorted(w for w in words if not w.startswith("https:") and w != LONG_NAME and set(w) != {"-"})
        for locale in PAPERS:
            with self.subTest(locale=locale):
                path = self.results[f"api-{locale}.pdf"]
                present = {w for w, _ in pdf_words(path)}
                self.assertEqual([w for w in ordinary if w not in present], [])
                # Each link, broken where it may, reads whole down its column.
                links = column_texts(path, ["Link"])[0]
                urls = [f"https://example.com/documentation/api/v{r}/reference/endpoints?format=json&key=abcdef{r}" for r in range(24)]
                self.assertEqual([u for u in urls if u not in links], [])
                # Six lines or so a row, not a few characters a line: the document is short.
                self.assertLessEqual(len(pdf_pages(path)), 12)

    def test_a_name_a_column_could_hold_is_not_broken(self):
        # A column of names takes the width of its longest name where the columns of short words
        # leave it that; only a name wider than that is broken, and reads whole down its column.
        for locale, paper in PAPERS.items():
            with self.subTest(locale=locale):
                path = self.results[f"apis-{locale}.pdf"]
                words = pdf_words(path)
                # Ligatures (ﬀ) read as their letters.
                present = {unicodedata.normalize("NFKC", w) for w, _ in words}
                self.assertEqual([n for n in WHOLE_NAMES if n not in present], [])
                # Every word of the other columns is whole (but where a hyphen lets it wrap), inside
                # the margins, at the size of the prose.
                cells = {w.strip("`") for rows in API_ROWS.values() for _, *rest in rows for field in rest for w in field.split()}
                self.assertEqual(sorted(w for w in cells if w not in present and "-" not in w), [])
                self.assertEqual([w for w, b in words if b[0] < MARGIN_PT - 1 or b[2] > paper[0] - MARGIN_PT + 1], [])
                self.assertAlmostEqual(prose_height(path, ("Pa", "Pd", "Pw", "Pz")), self.plain[locale], delta=self.plain[locale] * 0.05)
                self.assertEqual(LETTER_NAME in present, locale == "en-US")
                self.assertNotIn(LONG_NAME, present)
                names = column_texts(path, ["API", "Description"])[0]
                self.assertIn(LONG_NAME, names)
                self.assertIn(LETTER_NAME, names)

    def test_a_configuration_reference_keeps_its_keys_whole_and_its_rows_short(self):
        # The four columns' longest words together are a little wider than the page: the table is
        # shrunk a little rather than its keys broken into a quarter of the page, which left each
        # description a few words a line and the document half as long again.
        for locale, paper in PAPERS.items():
            with self.subTest(locale=locale):
                path = self.results[f"config-{locale}.pdf"]
                words = pdf_words(path)
                present = {w for w, _ in words}
                self.assertEqual([k for k in CONFIG_KEYS if k not in present], [])
                self.assertEqual([w for w, b in words if b[0] < MARGIN_PT - 1 or b[2] > paper[0] - MARGIN_PT + 1], [])
                self.assertAlmostEqual(prose_height(path, ("Pr", "Pa", "Pf")), self.plain[locale], delta=self.plain[locale] * 0.05)
                # 8 pages on A4 and 9 on Letter when the keys were broken.
                self.assertLessEqual(len(pdf_pages(path)), 7)

    def test_a_column_of_long_links_takes_what_the_short_words_leave(self):
        for locale in PAPERS:
            with self.subTest(locale=locale):
                path = self.results[f"links-{locale}.pdf"]
                address = column_texts(path, ["Name", "Kind", "Owner", "Year", "State", "Address"])[5]
                self.assertEqual([r for r in range(30) if link(r) not in address], [])
                self.assertLessEqual(len(pdf_pages(path)), 12)

    def test_a_shrunk_table_keeps_its_right_border_in_the_image(self):
        # The links table is shrunk to the body's width. Its horizontal borders are the rows
        # inked across most of the image; between two of them, a table row's box is closed on the
        # right where they end.
        rows, channels = png_rows(self.results["links.png"])
        # A pixel is inked where its red is not near white (the borders and text are grey).
        ink = bytes(1 if v < 240 else 0 for v in range(256))
        inked = [row[::channels].translate(ink) for row in rows]
        width = len(inked[0])
        lines = [y for y, row in enumerate(inked) if row.count(1) > width * 0.6]
        self.assertGreater(len(lines), 20)
        right = max(inked[y].rindex(1) for y in lines)
        inside = [y for a, b in zip(lines, lines[1:]) if b - a > 20 for y in range(a + 3, b - 2)]
        self.assertGreater(len(inside), 1000)
        self.assertEqual([y for y in inside if 1 not in inked[y][right - 3:right + 1]], [])

    def test_emoji_and_korean_print_as_text_not_empty_boxes(self):
        # A character no font has prints as an empty box and is no text of the PDF; the colour
        # emoji print in their colours.
        path = self.results["scripts.pdf"]
        text = pdf_text(path)
        self.assertEqual([w for w in SCRIPT_WORDS if w not in text], [])
        folder = os.path.join(self.root, "scripts-pages")
        os.makedirs(folder)
        subprocess.run(["pdftoppm", "-r", "72", "-png", "-f", "1", "-l", "1", path, os.path.join(folder, "page")], check=True, timeout=60)
        rows, channels = png_rows(os.path.join(folder, os.listdir(folder)[0]))
        # The red and the green square, each about 12 by 12 pixels at 72 dpi.
        self.assertGreater(count_colour(rows, channels, (243, 66, 53)), 100)
        self.assertGreater(count_colour(rows, channels, (123, 178, 65)), 100)

    def test_the_image_holds_the_whole_document_and_no_empty_height(self):
        for name in ["readme", "raw", "api", "code"]:
            with self.subTest(document=name):
                rows, channels = png_rows(self.results[f"{name}.png"])
                scale = len(rows[0]) / channels / 800
                # A row is inked where any of its bytes is below 200: what is left once the rest are deleted.
                ink = [y for y, row in enumerate(rows) if row.translate(None, bytes(range(200, 256)))]
                # The body's bottom margin is 2.5rem (40 CSS px): the last line ends above it,
                # and little but that margin is left below (a last block's own margin may add to
                # it; the fault left thousands of pixels).
                self.assertGreaterEqual(len(rows) - ink[-1], 35 * scale)
                self.assertLess(len(rows) - ink[-1], 100 * scale)


if __name__ == "__main__":
    unittest.main()
