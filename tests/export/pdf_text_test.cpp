// The printed PDF's text maps put back to the document's characters: on a PDF made here with the
// fonts as the print engine names them, a CJK font found on this system (fonts-noto-cjk, which
// the set-up installs) and one that is not.
#include <gtest/gtest.h>

#include <map>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <regex>
#include <string>

#include "export/export.h"

// Fontconfig keeps what it parsed of its configuration for the life of the process, in part
// where LeakSanitizer finds no pointer to it; the fonts' look-up is the code under test.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace quorlix::exporting {
namespace {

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
  auto page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 100 100] >>");
  auto resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/Font", font_resources);
  page.replaceKey("/Resources", resources);
  page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, ""));
  QPDFPageDocumentHelper(pdf).addPage(pdf.makeIndirectObject(page), false);
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  writer.write();
  auto buffer = writer.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// Each font's text map as code to text, both in hexadecimal, in the order of the fonts.
std::vector<std::map<std::string, std::string>> text_maps(const std::string& bytes) {
  QPDF pdf;
  pdf.processMemoryFile("test", bytes.data(), bytes.size());
  std::vector<std::map<std::string, std::string>> maps;
  auto fonts = QPDFPageDocumentHelper(pdf).getAllPages().at(0).getObjectHandle().getKey("/Resources").getKey("/Font");
  for (int k = 0; fonts.hasKey("/F" + std::to_string(k)); ++k) {
    auto data = fonts.getKey("/F" + std::to_string(k)).getKey("/ToUnicode").getStreamData(qpdf_dl_generalized);
    std::string text(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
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

}  // namespace
}  // namespace quorlix::exporting
