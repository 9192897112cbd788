// The glyphs a printed PDF's font drew, told apart by the letters they stand for. The print engine
// names a glyph only by a character its font maps to it; the glyphs that shaping makes (Arabic
// lam-alef, Indic conjuncts and consonants joined with their virama, Khmer subscripts, Thai marks
// moved clear of a tall letter) are reached by no character and would give back nothing. Shaping
// the document's own words with the same font tells which letters each such glyph stands for; the
// embedded font's outlines tell which of the system font's glyphs a code of the PDF draws.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

namespace quorlix::exporting::detail {

// Words of one script each, in the order the document holds their letters.
std::set<std::u32string> document_words(std::u32string_view text);

// A font of this system found again by its PostScript name, with what the document's words shape
// to in it.
class ShapedFont {
 public:
  // Nothing when this system has no such font.
  static std::unique_ptr<ShapedFont> find(const std::string& postscript_name, const std::set<std::u32string>& words,
                                          const std::set<char32_t>& characters);
  ~ShapedFont();
  ShapedFont(const ShapedFont&) = delete;
  ShapedFont& operator=(const ShapedFont&) = delete;

  // The glyph the font's character map gives `c`; 0 for none.
  unsigned nominal_glyph(char32_t c) const;
  // The letters a glyph that no character of the document reaches stands for, in reading order.
  std::optional<std::u32string> shaped_text(unsigned glyph) const;
  // The glyphs of the document's shaped words drawn with this outline (a font may draw two
  // variants of a mark alike).
  std::vector<unsigned> glyphs_with_outline(const std::string& outline) const;

  // A left-to-right cluster whose glyphs, read as the text map names each in drawing order, do
  // not give back its letters (a vowel sign drawn before its consonant, a reph after it, a Thai
  // sara am drawn as two glyphs), or that has a glyph raised or lowered off the line (a stacked
  // tone mark, which readers take for a line of its own): its glyphs in drawing order and its
  // letters in reading order; and each word holding one, whole.
  struct Cluster {
    std::vector<unsigned> glyphs;
    std::u32string text;
  };
  const std::vector<Cluster>& reordered_clusters() const;
  // Whether a glyph of the shaped words draws nothing (a placeholder mark).
  bool blank(unsigned glyph) const;

 private:
  struct State;
  explicit ShapedFont(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Each code of a PDF font drawn with an outline, with that outline's key; empty when the font
// embeds no program FreeType reads (a Type 3 font).
std::vector<std::pair<std::string, std::string>> embedded_outlines(QPDFObjectHandle font, const std::vector<std::string>& codes);

}  // namespace quorlix::exporting::detail
