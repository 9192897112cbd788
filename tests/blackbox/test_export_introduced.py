"""A heading, and the line under it, begin the page of the first row, line or picture they
introduce, on A4 and Letter, whatever comes before them; and a picture that does not load prints in
a frame of the size the document gave it, its words deciding a size not given. Checked on two real
documents (the first section of the public-apis list: a missing full-width logo, an HTML line break
and a heading before an 11-row table; the start of awesome-mac's Chinese list, whose sponsor logos
are given only a width and its icons only a height, none of them loading here) and on the arrangements
that left a heading behind: a picture taller than the rest of the page, or than a page, after a
heading with or without a line under it, and a long table whose heading and line meet a page's
end."""
import os
import re
import subprocess
import unittest

from export_files import export_pdfs, pdf_page_words, start_gtk_export, stop_gtk_export, write_png

PAPERS = ("en-GB", "en-US")
DOCUMENTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "documents")


def paragraphs(n, mark="S"):
    return "".join(f"{mark}{i:02d} is a short paragraph.\n\n" for i in range(n))


INTRO = "## Section heading\n\nThe intro line of the section.\n\n"
TABLE = "| Name | Value |\n|---|---|\n" + "".join(f"| Row{r:02d} | value {r} |\n" for r in range(70))
# Each arrangement, and what the heading introduces: a picture or the table's first row.
ARRANGEMENTS = {
    "three-intro-1000": (paragraphs(3) + INTRO + "![Tall](images/p400x1000.png)\n", "picture"),
    "one-intro-900": (paragraphs(1) + INTRO + "![Tall](images/p400x900.png)\n", "picture"),
    "opening-1000": ("# Section heading\n\n![Tall](images/p400x1000.png)\n", "picture"),
    # A second-level heading keeps its margin at the document's top.
    "opening-intro-900": (INTRO + "![Tall](images/p400x900.png)\n\n" + paragraphs(2, "T"), "picture"),
    "sliver-5000": (paragraphs(5) + "## Section heading\n\n![Tall](images/p200x5000.png)\n\n" + paragraphs(3, "T"), "picture"),
    "table-38": (paragraphs(38) + INTRO + TABLE, "Row00"),
    "table-39": (paragraphs(39) + INTRO + TABLE, "Row00"),
}


def page_of(pages, word):
    """The page (from 1) and index on it of the first word equal to `word`."""
    for number, page in enumerate(pages, 1):
        for i, (w, _) in enumerate(page):
            if w == word:
                return number, i
    return None, None


def picture_pages(path):
    """The pages a picture is drawn on, with its drawn height in points, from pdfimages."""
    listed = subprocess.run(["pdfimages", "-list", path], capture_output=True, text=True, check=True).stdout.splitlines()[2:]
    return [(int(f[0]), int(f[4]) / float(f[13]) * 72) for f in (line.split() for line in listed)]


class ExportIntroduced(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        start_gtk_export(cls, "qx-export-introduced-")
        folder = os.path.join(cls.root, "docs")
        os.makedirs(os.path.join(folder, "images"))
        for width, height in ((400, 1000), (400, 900), (200, 5000)):
            write_png(os.path.join(folder, "images", f"p{width}x{height}.png"), width, height, (40, 90, 160))
        # The API list's first section (its first 57 lines) and the Mac list's sponsors and icons
        # (its first 80), as the documents have them: the Mac list whole names 1,564 pictures from
        # hosts that do not answer here, which a busy machine does not give up on within the load's
        # deadline.
        with open(os.path.join(DOCUMENTS, "public-apis-README.md"), encoding="utf-8") as f:
            start = "".join(f.readlines()[:57])
        with open(os.path.join(DOCUMENTS, "awesome-mac-README-zh.md"), encoding="utf-8") as f:
            mac = "".join(f.readlines()[:80])
        document = os.path.join(folder, "README.md")
        jobs = [(f"{name}-{locale}.pdf", source, locale, document) for name, source in (("public-apis-start", start), ("awesome-mac", mac))
                for locale in PAPERS]
        jobs += [(f"{name}-{locale}.pdf", source, locale, document) for name, (source, _) in ARRANGEMENTS.items() for locale in PAPERS]
        cls.results = export_pdfs(cls, jobs)

    @classmethod
    def tearDownClass(cls):
        stop_gtk_export(cls)

    def test_the_api_lists_first_heading_begins_the_page_of_its_tables_first_row(self):
        for locale in PAPERS:
            with self.subTest(locale=locale):
                words = [(number, w) for number, page in enumerate(pdf_page_words(self.results[f"public-apis-start-{locale}.pdf"]), 1)
                         for w, _ in page]
                row = next(i for i, (_, w) in enumerate(words) if w == "Locate")
                heading = max(i for i in range(row) if words[i][1] == "APILayer" and words[i + 1][1] == "APIs")
                self.assertEqual((words[heading][0], words[row][0]), (words[row][0], words[row][0]))

    def test_a_missing_full_width_logo_is_as_tall_as_its_words(self):
        for locale in PAPERS:
            with self.subTest(locale=locale):
                pages = pdf_page_words(self.results[f"public-apis-start-{locale}.pdf"])
                number, i = page_of(pages, "Logo")
                self.assertEqual(pages[number - 1][i - 1][0], "APILayer")
                # The paragraph after it begins a line or two below, not most of a page.
                after = pages[number - 1][i + 1]
                self.assertEqual(after[0], "APILayer")
                self.assertLess(after[1][1] - pages[number - 1][i][1][1], 60)

    def test_sponsor_logos_given_only_a_width_are_as_tall_as_their_words(self):
        for locale in PAPERS:
            with self.subTest(locale=locale):
                # The four sponsors and their lines fit the first page (400 x 400 frames took 2.5).
                first = "".join(w for w, _ in pdf_page_words(self.results[f"awesome-mac-{locale}.pdf"])[0])
                self.assertIn("IP.IM", first)
                self.assertIn("免费", first)

    def test_icons_given_only_a_height_are_as_wide_as_their_words(self):
        with open(os.path.join(DOCUMENTS, "awesome-mac-README-zh.md"), encoding="utf-8") as f:
            icons = [alt for alt in re.findall(r'<img alt="([^"]+)" height="52"', "".join(f.readlines()[:80])) if alt.isascii()]
        self.assertGreater(len(icons), 20)
        for locale in PAPERS:
            with self.subTest(locale=locale):
                # Each icon's words are whole, one after the other ("Symbol Scribe", not "Symb ol Scrib e").
                words = [w for page in pdf_page_words(self.results[f"awesome-mac-{locale}.pdf"]) for w, _ in page]
                runs = {tuple(words[i:i + n]) for n in {len(alt.split()) for alt in icons} for i in range(len(words))}
                self.assertEqual([alt for alt in icons if tuple(alt.split()) not in runs], [])

    def test_a_heading_and_its_line_begin_the_page_of_what_they_introduce(self):
        for name, (_, introduced) in ARRANGEMENTS.items():
            for locale in PAPERS:
                with self.subTest(arrangement=name, locale=locale):
                    path = self.results[f"{name}-{locale}.pdf"]
                    pages = pdf_page_words(path)
                    heading = page_of(pages, "Section")[0]
                    if "intro" in name or "table" in name:
                        self.assertEqual(page_of(pages, "intro")[0], heading)
                    if introduced == "picture":
                        drawn = picture_pages(path)
                        self.assertEqual(drawn[0][0], heading)
                        # Nothing of the page before it: the heading is at its page's top.
                        self.assertLess(min(box[1] for w, box in pages[heading - 1] if w == "Section"), 150)
                        if len(drawn) == 1:
                            # Made smaller by a quarter at most (1.25 CSS px a point).
                            natural = {"1000": 800, "900": 720}[re.search(r"(\d+)$", name).group(1)]
                            self.assertGreaterEqual(drawn[0][1], natural * 0.75 - 1)
                    else:
                        self.assertEqual(page_of(pages, introduced)[0], heading)

    def test_a_picture_that_fits_a_page_with_its_heading_once_smaller_is_not_cut(self):
        for name in ("one-intro-900", "opening-1000", "opening-intro-900"):
            for locale in PAPERS:
                with self.subTest(arrangement=name, locale=locale):
                    self.assertEqual(len(picture_pages(self.results[f"{name}-{locale}.pdf"])), 1)
        self.assertEqual(len(picture_pages(self.results["three-intro-1000-en-GB.pdf"])), 1)


if __name__ == "__main__":
    unittest.main()
