"""What meets the end of a printed page, in whole documents on both papers: a README whose headings
hold inline code (a heading moved to the next page leaves nothing of itself at the foot of the page
before), an API list whose tables hold buttons from addresses that do not answer (each heading
starts on the page of its table's first row), notes with pictures that are missing (each
placeholder, as wide as given and as tall as its words, lies whole on one page), an API list whose
sections each open with a missing full-width logo and a heading with a line under it above a table
(the heading and its line go with the table), a primer whose title stands above a picture nearly a page tall (the title
goes with the picture), and notes with pictures that do not load (their alternative text is on the
paper). Each document has sections of every length, so that some heading or picture meets the end of
a page on either paper."""
import os
import re
import subprocess
import unittest

from export_files import MARGIN_PT, count_colour, export_pdfs, pdf_page_words, pdf_pages, pdf_text, png_rows, start_gtk_export, stop_gtk_export, write_png

PAPERS = {"en-GB": (595.28, 841.89), "en-US": (612, 792)}
# The grey of inline code's background.
CODE_GREY = (244, 244, 245)


def prose(n, mark):
    return "".join(f"{mark}{i:03d} is a paragraph of the document's own prose, long enough to wrap onto a second line of the page.\n\n"
                   for i in range(n))


def words(n, mark):
    return " ".join(f"{mark}{i:03d} word" for i in range(n))


def letters(k):
    return "abcdefghijklmnopqrstuvwxyz"[k % 26]


# Sixteen sections, each a heading naming a file in inline code after prose of its own length.
README = "# Tool\n\n" + "".join(
    prose(3 + k % 4, "C" + letters(k)) + words(2 + 5 * k, "X" + letters(k)) + "\n\n" + f"## The `config{k}` file\n\nSettings{k} live in it.\n\n"
    for k in range(16))


def api_table(k):
    # The buttons of such lists come from an address that does not answer here.
    return ("| API | Description | Call this API |\n|:---|:---|:---|\n" +
            "".join(f"| Service{k}x{r} | Looks up data for service {r} | "
                    f"[![Run in Postman](http://127.0.0.1:9/button{k}x{r}.svg)](https://example.com/run/{k}/{r}) |\n" for r in range(14)))


APIS = "# Public APIs\n\nA collective list of free APIs.\n\n" + "".join(
    prose(2 + k % 3, "A" + letters(k)) + words(3 + 5 * k, "W" + letters(k)) + "\n\n" + f"### Layer{k} APIs\n\n" + api_table(k) + "\n"
    for k in range(14))

# Pictures that are not there, as notes hold them: alone, centred in raw HTML, and in a sentence.
PICTURE_WIDTHS = [300, 400, 250]


def picture(k):
    width = PICTURE_WIDTHS[k % 3]
    tag = f'<img src="img/missing{k}.png" width="{width}" alt="Diagram{k} of the pipeline">'
    return [tag, f'<p align="center">{tag}</p>', f"See the picture: {tag} and the text after it."][k % 3] + "\n\n"


PICTURES = "# Diagrams\n\n" + "".join(prose(1 + k % 3, "D" + letters(k)) + words(3 + 7 * k % 40, f"V{k:02d}x") + "\n\n" + picture(k)
                                      for k in range(24))

DOCUMENTS = {"readme": README, "apis": APIS, "pictures": PICTURES}


def logo_section(k):
    # A logo from the repository's own folder that is not there, as wide as the page, in the raw
    # HTML such lists hold; the heading has a line of its own under it, then the table.
    logo = f'<p><a href="https://example.com/layer{k}"><div><img src=".github/logo{k}.png" width="100%" alt="Layer{k} Logo"></div></a></p>'
    return (prose(k % 5, "L" + letters(k)) + logo + f"\n\n### Layer{k} APIs\n*Layer{k} is the fastest way to integrate APIs.*\n\n" +
            "".join(line + "\n" for line in api_table(k).splitlines()[:13]) + "\n")


# Sections found by the documents' folder (documentPath): their pictures are looked up there.
FOLDER_DOCUMENTS = {
    "logos": "# Public APIs\n\nA collective list of free APIs.\n\n" + "".join(logo_section(k) for k in range(10)),
    # A title above a picture 1234 x 1666 px: with the title, nearly a page on either paper.
    "primer": ("*[English](README.md) ∙ [日本語](README-ja.md)*\n\n# The System Design Primer\n\n"
               '<p align="center">\n  <img src="images/jj3A5N8.png">\n  <br/>\n</p>\n\n## Motivation\n\n' + prose(6, "M")),
    # Pictures that fail: an address that does not answer, an empty file and one that is no picture.
    "failed": ("# Notes\n\n" + prose(2, "N") +
               "![Coding at the whiteboard - from HBO's Silicon Valley](http://127.0.0.1:9/whiteboard.png)\n\n"
               "Before ![Empty diagram of the queue](images/empty.png) and after.\n\n"
               '<p align="center"><img src="images/broken.png" width="300" alt="Broken chart of the cache"></p>\n\n' + prose(2, "O")),
}


class ExportPageEnds(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        start_gtk_export(cls, "qx-export-ends-")
        folder = os.path.join(cls.root, "docs")
        os.makedirs(os.path.join(folder, "images"))
        write_png(os.path.join(folder, "images", "jj3A5N8.png"), 1234, 1666, (40, 90, 160))
        open(os.path.join(folder, "images", "empty.png"), "wb").close()
        with open(os.path.join(folder, "images", "broken.png"), "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\nnot a picture")
        jobs = [(f"{name}-{locale}.pdf", source, locale, None) for name, source in DOCUMENTS.items() for locale in PAPERS]
        jobs += [(f"{name}-{locale}.pdf", source, locale, os.path.join(folder, "README.md"))
                 for name, source in FOLDER_DOCUMENTS.items() for locale in PAPERS]
        cls.results = export_pdfs(cls, jobs)

    @classmethod
    def tearDownClass(cls):
        stop_gtk_export(cls)

    def test_a_heading_moved_to_the_next_page_leaves_no_strip_of_its_code_behind(self):
        for locale in PAPERS:
            with self.subTest(locale=locale):
                path = self.results[f"readme-{locale}.pdf"]
                prefix = os.path.join(self.out, f"readme-{locale}-page")
                subprocess.run(["pdftoppm", "-r", "144", "-png", path, prefix], check=True, timeout=60)
                pages = sorted(p for p in os.listdir(self.out) if p.startswith(f"readme-{locale}-page"))
                self.assertEqual(len(pages), len(pdf_pages(path)))
                strips = []
                for number, name in enumerate(pages, 1):
                    rows, channels = png_rows(os.path.join(self.out, name))
                    # The content's foot at 144 dpi; the last 6 px above it, and 24 px above those.
                    foot = len(rows) - round(MARGIN_PT * 2)
                    grey = count_colour(rows[foot - 6:foot + 2], channels, CODE_GREY, 3)
                    above = [row for row in rows[foot - 30:foot - 6] if row.translate(None, bytes(range(250, 256)))]
                    # Code at the foot is a line's own when its text lies just above; alone, it is a strip.
                    if grey and not above:
                        strips.append((number, grey))
                self.assertEqual(strips, [])
                # Every heading is printed whole on one page.
                text = [w for page in pdf_page_words(path) for w, _ in page]
                self.assertEqual([k for k in range(16) if f"config{k}" not in text], [])

    def test_a_heading_starts_on_the_page_of_its_tables_first_row_whatever_its_images_do(self):
        for locale in PAPERS:
            with self.subTest(locale=locale):
                where = {}
                for number, page in enumerate(pdf_page_words(self.results[f"apis-{locale}.pdf"]), 1):
                    for word, _ in page:
                        where.setdefault(word, number)
                self.assertEqual([(k, where.get(f"Layer{k}"), where.get(f"Service{k}x0")) for k in range(14)
                                  if where.get(f"Layer{k}") != where.get(f"Service{k}x0")], [])
                # Every row is there, its button's alternative text in its place.
                self.assertEqual([(k, r) for k in range(14) for r in range(14) if f"Service{k}x{r}" not in where], [])

    def test_a_missing_pictures_placeholder_lies_whole_on_one_page(self):
        for locale, paper in PAPERS.items():
            with self.subTest(locale=locale):
                path = self.results[f"pictures-{locale}.pdf"]
                where, split = {}, []
                for number, page in enumerate(pdf_page_words(path), 1):
                    for i, (word, box) in enumerate(page):
                        m = re.fullmatch(r"Diagram(\d+)", word)
                        if not m:
                            continue
                        k = int(m.group(1))
                        # The frame is as wide as given and as tall as its words ("DiagramK of the
                        # pipeline"), which lie on its page, all of them above the bottom margin.
                        words = page[i:i + 4]
                        where[k] = [w for w, _ in words]
                        if words[-1][1][3] + 2 > paper[1] - MARGIN_PT + 2:
                            split.append((k, number, round(words[-1][1][3])))
                self.assertEqual({k: where.get(k) for k in range(24) if where.get(k) != ["Diagram%d" % k, "of", "the", "pipeline"]}, {})
                self.assertEqual(split, [])

    def test_a_heading_and_its_line_go_with_their_table_below_a_missing_full_width_logo(self):
        for locale in PAPERS:
            with self.subTest(locale=locale):
                words = [(number, word) for number, page in enumerate(pdf_page_words(self.results[f"logos-{locale}.pdf"]), 1)
                         for word, _ in page]
                pairs = list(zip(words, words[1:]))
                heading = {w: n for (n, w), (_, after) in pairs if after == "APIs" and re.fullmatch(r"Layer\d+", w)}
                line = {w: n for (n, w), (_, after) in pairs if after == "is" and re.fullmatch(r"Layer\d+", w)}
                first_row = {w: n for n, w in words}
                self.assertEqual([(k, heading.get(f"Layer{k}"), line.get(f"Layer{k}"), first_row.get(f"Service{k}x0")) for k in range(10)
                                  if not heading.get(f"Layer{k}") == line.get(f"Layer{k}") == first_row.get(f"Service{k}x0")], [])
                # Each logo's placeholder prints its words.
                self.assertEqual([k for k in range(10) if f"Layer{k} Logo" not in pdf_text(self.results[f"logos-{locale}.pdf"])], [])

    def test_a_title_goes_with_the_tall_picture_under_it(self):
        for locale in PAPERS:
            with self.subTest(locale=locale):
                path = self.results[f"primer-{locale}.pdf"]
                title = next(n for n, page in enumerate(pdf_page_words(path), 1) for word, _ in page if word == "Primer")
                listed = subprocess.run(["pdfimages", "-list", path], capture_output=True, text=True, check=True).stdout.splitlines()[2:]
                pictures = [int(line.split()[0]) for line in listed if line.split()[3] == "1234"]
                self.assertEqual(pictures, [title])

    def test_a_picture_that_fails_to_load_prints_its_alternative_text(self):
        for locale in PAPERS:
            with self.subTest(locale=locale):
                text = " ".join(pdf_text(self.results[f"failed-{locale}.pdf"]).split())
                for alt in ("Coding at the whiteboard - from HBO's Silicon Valley", "Empty diagram of the queue", "Broken chart of the cache"):
                    self.assertIn(alt, text)
                self.assertIn("Before Empty diagram of the queue and after.", text)


if __name__ == "__main__":
    unittest.main()
