// The printed PDF's text maps put back to the document's characters: on a PDF made here with the
// fonts as the print engine names them, a CJK font found on this system (fonts-noto-cjk, which
// the set-up installs) and one that is not; and Tamil and Arabic words drawn, as the engine draws
// them, with the glyphs HarfBuzz shapes them to in the Noto fonts the set-up installs
// (fonts-noto-core), embedded whole.
#include <gtest/gtest.h>
#include <hb-ot.h>
#include <hb.h>

#include <fstream>
#include <map>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "export/detail/pdf_glyphs.h"
#include "export/export.h"

// Fontconfig keeps what it parsed of its configuration for the life of the process, in part
// where LeakSanitizer finds no pointer to it; the fonts' look-up is the code under test.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace quorlix::exporting {
namespace {

std::string bytes_of(const Buffer& buffer) { return std::string(reinterpret_cast<const char*>(buffer.getBuffer()), buffer.getSize()); }

// `pdf`'s bytes once a page `width` points wide and 100 high, drawing `content` with `fonts`,
// is added to it.
std::string with_one_page(QPDF& pdf, QPDFObjectHandle fonts, const std::string& content, int width) {
  auto page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 " + std::to_string(width) + " 100] >>");
  auto resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/Font", fonts);
  page.replaceKey("/Resources", resources);
  page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
  QPDFPageDocumentHelper(pdf).addPage(pdf.makeIndirectObject(page), false);
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  writer.write();
  return bytes_of(*writer.getBufferSharedPointer());
}

// A one-page PDF with one Type 3 font per entry: its descriptor's name and its text map's
// sections, as the engine writes them.
std::string pdf_with_fonts(const std::vector<std::pair<std::string, std::string>>& fonts) {
  QPDF pdf;
  pdf.emptyPDF();
  auto font_resources = QPDFObjectHandle::newDictionary();
  int n = 0;
  for (const auto& [name, sections] : fonts) {
    std::string cmap =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo\n<<  /Registry (Adobe)\n/Ordering (UCS)\n"
        "/Supplement 0\n>> def\n/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n1 begincodespacerange\n<00> <FF>\n"
        "endcodespacerange\n" +
        sections + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend";
    auto descriptor = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /FontDescriptor /FontName /" + name + " /Flags 4 >>"));
    auto font = QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] "
        "/FirstChar 0 /LastChar 0 /Widths [0] /CharProcs << >> /Encoding << /Differences [] >> >>");
    font.replaceKey("/FontDescriptor", descriptor);
    font.replaceKey("/ToUnicode", QPDFObjectHandle::newStream(&pdf, cmap));
    font_resources.replaceKey("/F" + std::to_string(n++), pdf.makeIndirectObject(font));
  }
  return with_one_page(pdf, font_resources, "", 100);
}

// Each font's text map as code to text, both in hexadecimal, in the order of the fonts.
std::vector<std::map<std::string, std::string>> text_maps(const std::string& bytes) {
  QPDF pdf;
  pdf.processMemoryFile("test", bytes.data(), bytes.size());
  std::vector<std::map<std::string, std::string>> maps;
  auto fonts = QPDFPageDocumentHelper(pdf).getAllPages().at(0).getObjectHandle().getKey("/Resources").getKey("/Font");
  for (int k = 0; fonts.hasKey("/F" + std::to_string(k)); ++k) {
    auto data = fonts.getKey("/F" + std::to_string(k)).getKey("/ToUnicode").getStreamData(qpdf_dl_generalized);
    std::string text = bytes_of(*data);
    std::map<std::string, std::string> map;
    static const std::regex pair("<([0-9A-F]+)> <([0-9A-F]+)>\n");
    auto sections = text.substr(text.find("endcodespacerange"));
    for (std::sregex_iterator it(sections.begin(), sections.end(), pair), end; it != end; ++it) map[(*it)[1]] = (*it)[2];
    maps.push_back(std::move(map));
  }
  return maps;
}

TEST(PdfText, EachCharacterIsTheDocumentsOwn) {
  const std::string pdf = pdf_with_fonts({
      // A CJK font the system has: the radicals the engine named stand for the document's
      // ideographs, by the glyph the font draws both with; singly and in a range.
      {"AAAAAA+NotoSansCJKjp-Regular",
       "3 beginbfchar\n<01> <2F42>\n<02> <0041>\n<03> <2F42>\n"
       "endbfchar\n1 beginbfrange\n<04> <06> <2F00>\nendbfrange\n"
       "1 beginbfrange\n<07> <08> [<2F70> <65E5>]\nendbfrange\n"
       // ⻅ U+2EC5 has no compatibility form: only the font tells it is 见.
       "1 beginbfchar\n<09> <2EC5>\nendbfchar\n"},
      // A font the system does not have: the compatibility form where the document holds it.
      {"BAAAAA+QuorlixNoSuchFont", "4 beginbfchar\n<01> <00B5>\n<02> <2F73>\n<03> <2126>\n<04> <FB01>\nendbfchar\n"},
  });
  auto mended = pdf_with_document_text(pdf, "# 文件\n\n一丨丶 and 示 in 日本語, 见, A, μ and Ω, a file");
  ASSERT_TRUE(mended);
  auto maps = text_maps(*mended);
  ASSERT_EQ(maps.size(), 2u);
  EXPECT_EQ(maps[0], (std::map<std::string, std::string>{{"01", "6587"},
                                                         {"02", "0041"},
                                                         {"03", "6587"},
                                                         {"04", "4E00"},
                                                         {"05", "4E28"},
                                                         {"06", "4E36"},
                                                         // ⽰ U+2F70 is 示; 日 was right already.
                                                         {"07", "793A"},
                                                         {"08", "65E5"},
                                                         {"09", "89C1"}}));
  // μ for the micro sign, Ω for the ohm sign, "fi" for its ligature; ⽳ U+2F73 (穴) stays: the document has no 穴.
  EXPECT_EQ(maps[1], (std::map<std::string, std::string>{{"01", "03BC"}, {"02", "2F73"}, {"03", "03A9"}, {"04", "00660069"}}));
}

TEST(PdfText, ADocumentThatHoldsTheNamedCharactersIsLeftAsPrinted) {
  const std::string pdf = pdf_with_fonts({{"AAAAAA+NotoSansCJKjp-Regular", "2 beginbfchar\n<01> <2F42>\n<02> <0041>\nendbfchar\n"}});
  // The document writes the radical itself; and one with no CJK at all.
  EXPECT_FALSE(pdf_with_document_text(pdf, "⽂ A"));
  EXPECT_FALSE(pdf_with_document_text(pdf, "plain A"));
  // What qpdf cannot read is kept as the engine wrote it.
  EXPECT_FALSE(pdf_with_document_text("%PDF-1.4 nothing else", "文"));
  EXPECT_FALSE(pdf_with_document_text("", "文"));
}

// ---- Shaped scripts.

struct ShapedWord {
  std::vector<unsigned> glyphs;  // in drawing order
};

// A system font's file, and the glyphs a word shapes to in it, as the web view draws them.
struct SystemFont {
  std::string postscript_name;
  std::string path;

  ShapedWord shape(const std::u32string& word) const {
    hb_blob_t* blob = hb_blob_create_from_file(path.c_str());
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* font = hb_font_create(face);
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(word.data()), static_cast<int>(word.size()), 0, -1);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font, buffer, nullptr, 0);
    unsigned count = 0;
    const auto* info = hb_buffer_get_glyph_infos(buffer, &count);
    ShapedWord shaped;
    for (unsigned k = 0; k < count; ++k) shaped.glyphs.push_back(info[k].codepoint);
    hb_buffer_destroy(buffer);
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    return shaped;
  }

  // The character the engine names a glyph by: the first the font's character map gives it;
  // U+FFFD for a glyph no character reaches.
  char32_t name(unsigned glyph) const {
    hb_blob_t* blob = hb_blob_create_from_file(path.c_str());
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* font = hb_font_create(face);
    hb_set_t* characters = hb_set_create();
    hb_face_collect_unicodes(face, characters);
    char32_t named = 0xFFFD;
    for (hb_codepoint_t c = HB_SET_VALUE_INVALID; hb_set_next(characters, &c);) {
      hb_codepoint_t g = 0;
      if (hb_font_get_nominal_glyph(font, c, &g) && g == glyph) {
        named = c;
        break;
      }
    }
    hb_set_destroy(characters);
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    return named;
  }
};

const SystemFont kTamil{"NotoSansTamil-Regular", "/usr/share/fonts/truetype/noto/NotoSansTamil-Regular.ttf"};
const SystemFont kArabic{"NotoSansArabic-Regular", "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf"};
const SystemFont kKhmer{"NotoSansKhmer-Regular", "/usr/share/fonts/truetype/noto/NotoSansKhmer-Regular.ttf"};

std::string hex4(unsigned v) {
  char out[5];
  std::snprintf(out, sizeof out, "%04X", v);
  return out;
}

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A one-page PDF that draws each word in its font as the engine does: a composite font per
// system font with its whole file embedded (codes are glyph numbers), one glyph shown at a time,
// and a text map naming each glyph by one character or by none.
std::string pdf_drawing(const std::vector<std::pair<const SystemFont*, std::u32string>>& words) {
  QPDF pdf;
  pdf.emptyPDF();
  auto font_resources = QPDFObjectHandle::newDictionary();
  std::string content = "BT\n";
  std::map<const SystemFont*, std::string> resource_of;
  std::vector<std::pair<const SystemFont*, std::set<unsigned>>> used;  // in the order of the words
  for (const auto& [font, word] : words) {
    if (used.empty() || used.back().first != font) used.push_back({font, {}});
    for (unsigned g : font->shape(word).glyphs) used.back().second.insert(g);
  }
  int n = 0;
  for (const auto& [font, glyphs] : used) {
    std::string sections = std::to_string(glyphs.size()) + " beginbfchar\n";
    for (unsigned g : glyphs) sections += "<" + hex4(g) + "> <" + hex4(font->name(g)) + ">\n";
    sections += "endbfchar\n";
    std::string cmap =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n" +
        sections + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend";
    auto descriptor = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /FontDescriptor /FontName /AAAAAA+" + font->postscript_name + " /Flags 4 >>"));
    descriptor.replaceKey("/FontFile2", pdf.makeIndirectObject(QPDFObjectHandle::newStream(&pdf, file_bytes(font->path))));
    auto cid_font = QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /CIDFontType2 /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
        "/CIDToGIDMap /Identity >>");
    cid_font.replaceKey("/BaseFont", QPDFObjectHandle::newName("/AAAAAA+" + font->postscript_name));
    cid_font.replaceKey("/FontDescriptor", descriptor);
    auto type0 = QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type0 /Encoding /Identity-H >>");
    type0.replaceKey("/BaseFont", QPDFObjectHandle::newName("/AAAAAA+" + font->postscript_name));
    type0.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray({pdf.makeIndirectObject(cid_font)}));
    type0.replaceKey("/ToUnicode", QPDFObjectHandle::newStream(&pdf, cmap));
    resource_of[font] = "/F" + std::to_string(n);
    font_resources.replaceKey("/F" + std::to_string(n++), pdf.makeIndirectObject(type0));
  }
  int line = 0;
  for (const auto& [font, word] : words) {
    content += resource_of[font] + " 16 Tf\n1 0 0 1 10 " + std::to_string(80 - 20 * line++) + " Tm\n";
    bool first = true;
    for (unsigned g : font->shape(word).glyphs) {
      content += (first ? "" : "9 0 Td ") + std::string("<") + hex4(g) + "> Tj\n";
      first = false;
    }
  }
  content += "ET\n";
  return with_one_page(pdf, font_resources, content, 200);
}

std::string utf8(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string utf16_hex(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) out += hex4(c);
  return out;
}

// The first page's content as it will be written.
std::string page_content(const std::string& bytes) {
  QPDF pdf;
  pdf.processMemoryFile("test", bytes.data(), bytes.size());
  auto page = QPDFPageDocumentHelper(pdf).getAllPages().at(0);
  auto data = page.getObjectHandle().getKey("/Contents").getStreamData(qpdf_dl_generalized);
  return bytes_of(*data);
}

TEST(PdfText, DocumentWordsAreRunsOfOneScriptWithTheirMarks) {
  struct Case {
    std::u32string text;
    std::set<std::u32string> words;
  };
  const Case cases[] = {
      {U"**தமிழ்** மொழி", {U"தமிழ்", U"மொழி"}},
      // Markdown and punctuation part words; a mark stays with its letter.
      {U"[القائمة](#x) الأساسية، و", {U"القائمة", U"x", U"الأساسية", U"و"}},
      // Two scripts side by side are two words; digits and spaces are no word.
      {U"हिन्दीHindi 42 ក្នុង", {U"हिन्दी", U"Hindi", U"ក្នុង"}},
      {U"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::document_words(c.text), c.words) << utf8(c.text);
}

TEST(PdfText, ShapedGlyphsGiveBackTheirLettersAndClustersTheirReadingOrder) {
  // ழ் and க் are glyphs of their own that no character reaches; கொ draws its vowel sign's two
  // halves around its consonant; الأ draws lam-alef as one glyph; ត្រូ draws its subscript ro
  // before its consonant and its vowel sign as a variant set lower.
  const std::u32string tamil = U"தமிழ்க்கொடு", arabic = U"الأساسية", khmer = U"ត្រូវ";
  const std::u32string document = tamil + U" " + arabic + U" " + khmer;
  auto pdf = pdf_drawing({{&kTamil, tamil}, {&kArabic, arabic}, {&kKhmer, khmer}});
  auto mended = pdf_with_document_text(pdf, utf8(document));
  ASSERT_TRUE(mended);

  // Every glyph drawn is named by letters of the document now, none by U+FFFD.
  auto maps = text_maps(*mended);
  ASSERT_EQ(maps.size(), 3u);
  std::set<std::string> tamil_names, arabic_names, khmer_names;
  for (const auto& [code, text] : maps[0]) tamil_names.insert(text);
  for (const auto& [code, text] : maps[1]) arabic_names.insert(text);
  for (const auto& [code, text] : maps[2]) khmer_names.insert(text);
  for (const auto& names : {tamil_names, arabic_names, khmer_names}) EXPECT_FALSE(names.contains("FFFD"));
  EXPECT_EQ(khmer_names, (std::set<std::string>{utf16_hex(U"្រ"), utf16_hex(U"ត"), utf16_hex(U"ូ"), utf16_hex(U"វ")}));
  EXPECT_TRUE(tamil_names.contains(utf16_hex(U"ழ்"))) << ::testing::PrintToString(tamil_names);
  EXPECT_TRUE(tamil_names.contains(utf16_hex(U"க்"))) << ::testing::PrintToString(tamil_names);
  // The right-to-left ligature is named in drawing order: alef with hamza, then lam.
  EXPECT_TRUE(arabic_names.contains(utf16_hex(U"\u0623\u0644"))) << ::testing::PrintToString(arabic_names);

  // The Tamil word, whose vowel sign's first half is drawn before its consonant, is marked with
  // its letters in reading order, around its glyphs; the Arabic one is left to the reader.
  auto content = page_content(*mended);
  auto span = "/Span <</ActualText <FEFF" + utf16_hex(tamil) + ">>> BDC";
  auto at = content.find(span);
  ASSERT_NE(at, std::string::npos) << content;
  auto glyphs = kTamil.shape(tamil).glyphs;
  auto end = content.find("EMC", at);
  ASSERT_NE(end, std::string::npos);
  std::string inside = content.substr(at, end - at);
  std::size_t shown = 0;
  for (std::size_t k = inside.find("Tj"); k != std::string::npos; k = inside.find("Tj", k + 1)) ++shown;
  EXPECT_EQ(shown, glyphs.size()) << inside;
  // The Khmer word likewise; nothing else.
  auto khmer_span = content.find("/Span <</ActualText <FEFF" + utf16_hex(khmer) + ">>> BDC", at + span.size());
  EXPECT_NE(khmer_span, std::string::npos) << content;
  EXPECT_EQ(content.find("/Span", at + span.size()), khmer_span) << content;
  EXPECT_EQ(content.find("/Span", khmer_span + 1), std::string::npos) << content;
}

TEST(PdfText, AGlyphNoCharacterReachesTakesTheLettersItIsShapedFrom) {
  // The consonant with its virama; the consonant alone is the character map's, and a font the
  // system does not have shapes nothing.
  auto shaped = detail::ShapedFont::find("NotoSansTamil-Regular", {U"க்"}, {U'க', U'்'});
  ASSERT_TRUE(shaped);
  auto ligature = kTamil.shape(U"க்").glyphs;
  ASSERT_EQ(ligature.size(), 1u);
  EXPECT_EQ(shaped->shaped_text(ligature[0]), U"க்");
  EXPECT_FALSE(shaped->shaped_text(shaped->nominal_glyph(U'க')));
  EXPECT_FALSE(detail::ShapedFont::find("QuorlixNoSuchFont", {U"க்"}, {U'க'}));
}
}  // namespace
}  // namespace quorlix::exporting
