"""A PDF's text is its document's: a Chinese configuration reference (tables, lists, code, and
Japanese in a list) copied or searched character for character, the ideographs that share their
glyphs with radicals among them; lines in Tamil, Bengali, Thai and Khmer printed with their own
fonts rather than empty boxes (the set-up installs them); and the words of real READMEs in
Arabic, Hindi, Bengali, Tamil, Thai and Khmer (documents/, see SOURCES.tsv) found by a search of
what pdftotext reads back."""
import collections
import html.parser
import os
import re
import subprocess
import unicodedata
import unittest

from export_files import pdf_text, start_gtk_export, stop_gtk_export

# Ideographs whose glyphs the CJK fonts also draw a Kangxi or CJK radical with (⽂ U+2F42 for 文,
# ⻅ U+2EC5 for 见, ⻔ for 门...), and the other everyday characters of such a reference.
SHARED = "文示用一见日人子大小水火木金言门长车马贝页风龙齿食非高目生田立入力口土工心手方无月止气比父片牛犬玉瓦甘白皮石禾穴竹米网羊羽老而耳自至舌色虫血行衣西角谷豆走足身辛辰里雨青面革音首香骨鬼鱼鸟鹿麦麻黑鼓鼠鼻齐"


def reference(groups):
    doc = "# 配置参考\n\n本文件说明每一个配置项的用途、类型与默认值。文件中的示例可直接使用。\n\n"
    n = 0
    for g in range(groups):
        doc += f"## 第{g + 1}组：`server.group{g}`\n\n一般用法见下表。文件路径用绝对路径表示，示例仅供参考。\n\n"
        doc += "| 配置项 | 类型 | 默认值 | 说明 |\n|---|---|---|---|\n"
        for r in range(6):
            n += 1
            words = "".join(SHARED[(n * 7 + i * 3) % len(SHARED)] for i in range(12 + n % 9))
            doc += f"| `server.group{g}.item{r}` | 字符串 | `\"/var/lib/文件\"` | 用于{words}的设置，见示例文件。 |\n"
        doc += "\n- 一般情况下不需要修改此项。\n- 修改后请重启服务，见日志文件。\n- 文件示例用法：`一二三`\n\n"
    return doc + ("## 其他语言\n\n- English\n- Japanese (日本語)\n- 日本語の説明文：一日中、文字を見て使用する。\n- Korean (한국어)\n\n"
                  "全部字符：" + SHARED + "\n")


CHINESE = reference(8)
SCRIPTS = {
    "Tamil": "தமிழ் மொழி உலகின் மிகப் பழமையான மொழிகளில் ஒன்று.",
    "Bengali": "বাংলা ভাষা একটি ইন্দো-আর্য ভাষা।",
    "Thai": "ภาษาไทยเป็นภาษาราชการของประเทศไทย",
    "Khmer": "ភាសាខ្មែរជាភាសាផ្លូវការនៃប្រទេសកម្ពុជា",
}


DOCUMENTS = os.path.join(os.path.dirname(__file__), "documents")

# Each script's README, its letters' blocks, and the share of its distinct words that a search of
# the PDF's text must find (before the glyphs that shaping makes were given their letters:
# Arabic 92 %, Hindi 44 %, Bengali 19 %, Tamil 3 %, Thai 40 %, Khmer 6 %), with words the reader
# must find whatever else it misses.
READMES = {
    "Arabic": ("javascript-algorithms-readme-ar.md", [(0x600, 0x6FF), (0x750, 0x77F), (0xFB50, 0xFDFF), (0xFE70, 0xFEFF)], 0.99,
               ["الأساسية", "الأدنى", "الأقصى"]),
    "Hindi": ("project-layout-readme-hi.md", [(0x900, 0x97F)], 0.98, ["संदर्भ", "महत्वपूर्ण", "परियोजना", "चिंता"]),
    "Bengali": ("project-layout-readme-bn.md", [(0x980, 0x9FF)], 0.98, ["ইমপোর্ট", "স্ট্যান্ডার্ড", "কোনো"]),
    "Tamil": ("eluthu-readme-ta.md", [(0xB80, 0xBFF)], 0.99, ["தமிழ்", "தொடு-தட்டச்சு", "கொண்டு"]),
    "Thai": ("claude-abo-readme-th.md", [(0xE00, 0xE7F)], 0.88, ["เป็น", "ภาษาไทย"]),
    "Khmer": ("phneakngar-readme-km.md", [(0x1780, 0x17FF), (0x19E0, 0x19FF)], 0.95, ["ភាសាខ្មែរ", "សម្រាប់", "ក្នុងមូលដ្ឋាន", "ត្រូវបាន", "តម្រូវការ"]),
}


class VisibleText(html.parser.HTMLParser):
    """The text a page shows: no title, style or addresses."""

    def __init__(self):
        super().__init__()
        self.parts, self.hidden = [], 0

    def handle_starttag(self, tag, attrs):
        self.hidden += tag in ("title", "style", "script")

    def handle_endtag(self, tag):
        self.hidden -= tag in ("title", "style", "script")

    def handle_data(self, data):
        if not self.hidden:
            self.parts.append(data)


def words(text, blocks):
    """The distinct runs of the script's letters and marks (NFC)."""
    inside = lambda c: any(low <= ord(c) <= high for low, high in blocks) or c in "\u200c\u200d"
    text = unicodedata.normalize("NFC", "".join(c if inside(c) else " " for c in text))
    return {w for w in text.split() if any(unicodedata.category(c).startswith("L") for c in w)}


def searchable(text):
    """A reader's search text: NFC, each run of white space one space."""
    return unicodedata.normalize("NFC", re.sub(r"\s+", " ", text))


def cjk(text):
    """Every character from the CJK radicals up (ideographs, kana, hangul, full-width marks)."""
    return collections.Counter(c for c in text if ord(c) >= 0x2E80 and not c.isspace())


def fonts(path):
    """pdffonts' rows: name, type and whether embedded."""
    rows = subprocess.run(["pdffonts", path], check=True, capture_output=True, text=True, timeout=60).stdout.splitlines()[2:]
    return [(row.split()[0], " ".join(row.split()[1:-6]), row.split()[-5]) for row in rows]


class ExportText(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        start_gtk_export(cls, "qx-export-text-")

    @classmethod
    def tearDownClass(cls):
        stop_gtk_export(cls)

    def export(self, name, source, form="pdf"):
        path = os.path.join(self.root, name)
        self.assertEqual(self.q.call("export_document", {"source": source, "title": name, "mode": "markdown", "format": form,
                                                         "outPath": path, "locale": "en-GB"}, timeout=120), ("ok", None))
        return path

    def test_the_words_of_readmes_in_scripts_that_join_and_reorder_are_found_in_the_pdf(self):
        for script, (name, blocks, share, musts) in READMES.items():
            with self.subTest(script=script):
                with open(os.path.join(DOCUMENTS, name), encoding="utf-8") as f:
                    source = f.read()
                page = VisibleText()
                with open(self.export(name + ".html", source, "html"), encoding="utf-8") as f:
                    page.feed(f.read())
                shown = words("".join(page.parts), blocks)
                text = searchable(pdf_text(self.export(name + ".pdf", source)))
                missing = sorted(w for w in shown if w not in text)
                self.assertGreaterEqual(len(shown) - len(missing), share * len(shown),
                                        f"{len(shown) - len(missing)} of {len(shown)} found; missing {missing[:20]}")
                for word in musts:
                    self.assertIn(unicodedata.normalize("NFC", word), text)

    def test_a_chinese_reference_gives_back_its_own_characters(self):
        path = self.export("reference.pdf", CHINESE)
        text = pdf_text(path)
        # Every ideograph, kana and mark, as many times as the document has it, and no radical
        # in place of an ideograph.
        self.assertEqual(cjk(text), cjk(CHINESE))
        self.assertEqual([c for c in text if 0x2E80 <= ord(c) <= 0x2FDF], [])
        for c in "文示用一见日":
            self.assertEqual(text.count(c), CHINESE.count(c), c)
        # A search finds what the document says (in the content's order: the layout order puts
        # a line's Latin and CJK runs apart, whose baselines differ).
        raw = subprocess.run(["pdftotext", "-raw", path, "-"], check=True, capture_output=True, text=True, timeout=60).stdout
        for phrase in ["文件", "Japanese (日本語)", "日本語の説明文：一日中、文字を見て使用する。", "全部字符：" + SHARED[:20]]:
            self.assertIn(phrase, raw)

    def test_tamil_bengali_thai_and_khmer_print_in_their_own_fonts(self):
        path = self.export("scripts.pdf", "# Scripts\n\n" + "".join(f"{name}: {line}\n\n" for name, line in SCRIPTS.items()))
        embedded = {name for name, _, emb in fonts(path) if emb == "yes"}
        text = pdf_text(path)
        for script, line in SCRIPTS.items():
            with self.subTest(script=script):
                # A font of the script's own, embedded; without one every letter is an empty box,
                # the same .notdef glyph, which stands for no text at all.
                self.assertTrue([name for name in embedded if script in name], sorted(embedded))
                letters = {c for c in line if unicodedata.category(c) == "Lo"}
                self.assertGreater(len(letters & set(text)), len(letters) // 2, text)


if __name__ == "__main__":
    unittest.main()
