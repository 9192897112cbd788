"""A character followed by its variation selector twice prints as it does with one, in every
export format: the heart of a line of javascript-algorithms' Arabic README (U+2764 and two emoji
selectors) printed as an empty box and was missing from the PDF's text, as were a check mark and
a star written the same way. A browser ignores a repeated selector; so does the export."""
import os
import re
import unittest

from export_files import pdf_text, png_rows, start_gtk_export, stop_gtk_export

# Line 321 of trekhleb/javascript-algorithms README.ar-AR.md, as it is there: each heart is
# U+2764 followed by U+FE0F twice.
SPONSORS = ("> يمكنك دعم هذا المشروع عبر \u2764\ufe0f\ufe0f [GitHub](https://github.com/sponsors/trekhleb) أو "
            "\u2764\ufe0f\ufe0f [Patreon](https://www.patreon.com/trekhleb).\n")
OTHERS = "Done \u2714\ufe0f\ufe0f, starred \u2b50\ufe0f\ufe0f\ufe0f, as text \u2764\ufe0e\ufe0e.\n"
DOUBLED = "# Sponsors\n\n" + SPONSORS + "\n" + OTHERS
SINGLE = re.sub("([\ufe0e\ufe0f])[\ufe0e\ufe0f]+", r"\1", DOUBLED)


class RepeatedSelectors(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        start_gtk_export(cls, "qx-export-selectors-")

    @classmethod
    def tearDownClass(cls):
        stop_gtk_export(cls)

    def export(self, name, source, fmt):
        path = os.path.join(self.out, f"{name}.{fmt}")
        self.assertEqual(self.q.call("export_document", {"source": source, "title": "README.ar-AR.md", "mode": "markdown",
                                                         "format": fmt, "outPath": path, "locale": "en-GB"}, timeout=120),
                         ("ok", None))
        return path

    def test_the_pdf_holds_each_character_once_selected(self):
        text = pdf_text(self.export("doubled", DOUBLED, "pdf"))
        self.assertEqual(text.count("\u2764"), 3, text)
        for c in "\u2714\u2b50":
            self.assertEqual(text.count(c), 1, text)
        for words in ["GitHub", "Patreon", "Done", "starred", "as text"]:
            self.assertIn(words, text)

    def test_the_image_is_that_of_one_selector(self):
        self.assertNotEqual(SINGLE, DOUBLED)
        doubled, _ = png_rows(self.export("doubled", DOUBLED, "png"))
        single, _ = png_rows(self.export("single", SINGLE, "png"))
        self.assertEqual(len(doubled), len(single))
        self.assertEqual(sum(a != b for a, b in zip(doubled, single)), 0, "rows that differ")

    def test_the_html_keeps_one_selector_a_character(self):
        with open(self.export("doubled", DOUBLED, "html"), encoding="utf-8") as f:
            page = f.read()
        self.assertEqual(re.findall("[\ufe00-\ufe0f\U000e0100-\U000e01ef]{2,}", page), [])
        self.assertEqual(page.count("\u2764\ufe0f"), 2)
        self.assertIn("\u2b50\ufe0f,", page)


if __name__ == "__main__":
    unittest.main()
