"""A document whose pictures cannot be read in time prints, as PDF and as PNG: a named
pipe (which would hold the page's load for good; as a picture and as a style's background), a PNG
of 20,000 x 20,000 pixels (whose decoding took 15 s or more) and a device print as a missing
picture does, and the rest of the document with them, the picture beside them that can be read
included."""
import os
import socket
import struct
import unittest
import zlib

from export_files import count_colour, pdf_text, png_rows, start_gtk_export, stop_gtk_export


def black_png(path, width, height):
    """A black RGB PNG of any size, written without compressing its gigabytes: one band of rows
    compressed and flushed whole, then repeated."""
    band_rows = 100
    band = b"\0" * ((1 + 3 * width) * band_rows)
    deflate = zlib.compressobj(9, zlib.DEFLATED, -15)
    piece = deflate.compress(band) + deflate.flush(zlib.Z_FULL_FLUSH)
    adler = 1
    for _ in range(height // band_rows):
        adler = zlib.adler32(band, adler)
    data = b"\x78\xda" + piece * (height // band_rows) + b"\x03\x00" + struct.pack(">I", adler)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) + chunk(b"IDAT", data) +
                chunk(b"IEND", b""))


def export_markdown(cls, source, title, fmt, out_name):
    """Exports `source` as if it were the file `title` of the class's `doc` folder (where its
    pictures are looked up), as `out_name`.`fmt` in its `out` folder; gives the path and the reply."""
    path = os.path.join(cls.out, f"{out_name}.{fmt}")
    reply = cls.q.call("export_document", {"source": source, "title": title, "mode": "markdown", "format": fmt, "outPath": path,
                                           "locale": "en-GB", "documentPath": os.path.join(cls.root, "doc", title)}, timeout=120)
    return path, reply


def assert_drawn(case, rows, channels, rgb, width, height):
    """A picture of `width` x `height` CSS px in `rgb` is drawn at twice the scale, and nothing
    else of that colour as large."""
    drawn = count_colour(rows, channels, rgb)
    case.assertGreater(drawn, 4 * width * height * 0.95)
    case.assertLess(drawn, 4 * width * height * 1.2)


GALLERY = ("# Gallery\n\nThe pictures of the project, as they were taken.\n\n![the whole site](img/huge.png)\n\n"
           "![live feed](img/feed.png)\n\n<img src=\"/dev/zero\" alt=\"zero\" width=\"40\">\n\n"
           "| Name | Size |\n|---|---|\n| site | large |\n| feed | endless |\n\n"
           "<div style=\"background: url(img/feed.png); height: 40px\">A banner over the feed.</div>\n\n"
           "![the logo](img/logo.png)\n\n![gone](img/missing.png)\n\nThe end of the gallery.\n")


class UnreadablePictures(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        start_gtk_export(cls, "qx-export-pictures-")
        cls.img = os.path.join(cls.root, "doc", "img")
        os.makedirs(cls.img)
        black_png(os.path.join(cls.img, "huge.png"), 20000, 20000)
        black_png(os.path.join(cls.img, "logo.png"), 300, 200)
        os.mkfifo(os.path.join(cls.img, "feed.png"))

    @classmethod
    def tearDownClass(cls):
        stop_gtk_export(cls)

    def test_the_pdf_prints_with_the_unreadable_pictures_as_missing(self):
        path, reply = export_markdown(self, GALLERY, "gallery.md", "pdf", "gallery")
        self.assertEqual(reply, ("ok", None))
        text = pdf_text(path)
        for words in ["Gallery", "as they were taken", "endless", "A banner over the feed.", "The end of the gallery."]:
            self.assertIn(words, text)

    def test_the_png_prints_with_the_unreadable_pictures_as_missing(self):
        path, reply = export_markdown(self, GALLERY, "gallery.md", "png", "gallery")
        self.assertEqual(reply, ("ok", None))
        rows, channels = png_rows(path)
        # The logo, and nothing else black of that size: the huge picture is not drawn.
        assert_drawn(self, rows, channels, (0, 0, 0), 300, 200)


class BigFilesAsPictures(unittest.TestCase):
    """A file of a gigabyte named as a picture (a sparse one, as `truncate -s 1G` makes it), and
    one of 256 MB, print as missing pictures, their alt text and the rest of the document with
    them: the view read every byte of such a file before the page counted as loaded, and the
    export failed with "timed out after 20 s loading the page". A picture in SVG, which no binary
    head names, still prints beside them."""

    @classmethod
    def setUpClass(cls):
        start_gtk_export(cls, "qx-export-big-pictures-")
        img = os.path.join(cls.root, "doc", "img")
        os.makedirs(img)
        for name, size in (("sparse.png", 1 << 30), ("quarter.png", 256 << 20)):
            with open(os.path.join(img, name), "wb") as f:
                f.truncate(size)
        black_png(os.path.join(img, "logo.png"), 300, 200)
        with open(os.path.join(img, "badge.svg"), "w", encoding="utf-8-sig") as f:
            f.write('\n<!-- the badge -->\n<svg xmlns="http://www.w3.org/2000/svg" width="150" height="50">'
                    '<rect width="150" height="50" fill="#ff0000"/></svg>\n')

    @classmethod
    def tearDownClass(cls):
        stop_gtk_export(cls)

    def test_each_prints_as_missing_in_pdf_and_png(self):
        for name in ("sparse.png", "quarter.png"):
            source = (f"# Screens\n\nThe first screen, as it was taken.\n\n![the {name} screen](img/{name})\n\n"
                      "![the logo](img/logo.png)\n\n![the badge](img/badge.svg)\n\nThe end of the screens.\n")
            for fmt in ("pdf", "png"):
                with self.subTest(name=name, fmt=fmt):
                    path, reply = export_markdown(self, source, "screens.md", fmt, name)
                    self.assertEqual(reply, ("ok", None))
                    if fmt == "pdf":
                        text = pdf_text(path)
                        for words in ["Screens", "as it was taken", f"the {name} screen", "The end of the screens."]:
                            self.assertIn(words, text)
                    else:
                        # The logo and the badge are drawn.
                        rows, channels = png_rows(path)
                        assert_drawn(self, rows, channels, (0, 0, 0), 300, 200)
                        assert_drawn(self, rows, channels, (255, 0, 0), 150, 50)


class PicturesThatNeverArrive(unittest.TestCase):
    """Pictures from a server that takes the connection and never answers (as remote badges do on
    a machine without a network), a style's background among them, print as missing once the page's load deadline passed, in PDF
    and PNG, and the rest of the document prints with them, the picture that loaded in time
    included: the export failed with "timed out after 20 s loading the page (still waiting for
    the pictures ...)". The deadline is shortened to 10 s, which still lets the local logo load on
    a busy machine."""

    @classmethod
    def setUpClass(cls):
        # Listens and never accepts: the connections wait in the backlog until the class ends.
        cls.server = socket.create_server(("127.0.0.1", 0), backlog=64)
        port = cls.server.getsockname()[1]
        start_gtk_export(cls, "qx-export-slow-pictures-", QUORLIX_EXPORT_LOAD_DEADLINE="10")
        img = os.path.join(cls.root, "doc", "img")
        os.makedirs(img)
        black_png(os.path.join(img, "logo.png"), 300, 200)
        cls.source = ("# Badges\n\nThe state of the build, as the services tell it.\n\n"
                      f"![build passing](http://127.0.0.1:{port}/build.svg) "
                      f"<img src=\"http://127.0.0.1:{port}/small.png\" srcset=\"http://127.0.0.1:{port}/large.png 2x\" "
                      "alt=\"coverage high\">\n\n"
                      f"<picture><source srcset=\"http://127.0.0.1:{port}/dark.png\"><img src=\"http://127.0.0.1:{port}/light.png\" "
                      "alt=\"licence free\"></picture>\n\n"
                      f"<div style=\"background: url(http://127.0.0.1:{port}/banner.png); height: 40px\">A banner over the badges.</div>\n\n"
                      "![the logo](img/logo.png)\n\nThe end of the badges.\n")

    @classmethod
    def tearDownClass(cls):
        stop_gtk_export(cls)
        cls.server.close()

    def test_the_pictures_print_as_missing_in_pdf_and_png(self):
        for fmt in ("pdf", "png"):
            with self.subTest(fmt=fmt):
                path, reply = export_markdown(self, self.source, "badges.md", fmt, "badges")
                self.assertEqual(reply, ("ok", None))
                if fmt == "pdf":
                    text = pdf_text(path)
                    for words in ["Badges", "as the services tell it", "build passing", "coverage high", "licence free",
                                  "A banner over the badges.", "The end of the badges."]:
                        self.assertIn(words, text)
                else:
                    # The logo, which loaded in time, is drawn.
                    rows, channels = png_rows(path)
                    assert_drawn(self, rows, channels, (0, 0, 0), 300, 200)


if __name__ == "__main__":
    unittest.main()
