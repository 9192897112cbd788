// The printed PDF's text made the document's own. The print engine writes each font's text map
// (ToUnicode) from the font alone: a glyph that several characters share is named by the first
// of them in the font's character map. CJK fonts draw the radicals (U+2E80-U+2FDF) with the glyphs
// of their ideographs, which come later, so 文 came back as ⽂ U+2F42 and a search for 文件 found
// nothing; a Latin or Greek font that shares µ and μ gave µ. Each such name is put back to the
// character the document holds: the one its font draws with the same glyph, read from the same
// font on this system, or else its compatibility form. A glyph that no character reaches (a
// ligature, a conjunct, a subscript) is named by the letters the document's words shape to with
// it (pdf_glyphs.cpp), and a word whose glyphs are drawn out of reading order is marked with its
// letters, which readers take in place of the glyphs' names.
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/utf8.h"
#include "export/detail/pdf_glyphs.h"
#include "export/export.h"

namespace quorlix::exporting {

namespace {

// ---- The text map (a ToUnicode CMap): codes as bytes, each to the UTF-16 text it stands for.

using Code = std::string;
using CodeMap = std::map<Code, std::u16string>;

struct ToUnicode {
  std::string head;  // up to the first mapping section, kept as it was
  std::string tail;  // from "endcmap" on
  CodeMap map;
};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> hex_bytes(std::string_view hex) {
  std::string out;
  int high = -1;
  for (char c : hex) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    int v = hex_value(c);
    if (v < 0) return std::nullopt;
    if (high < 0) {
      high = v;
    } else {
      out += static_cast<char>(high * 16 + v);
      high = -1;
    }
  }
  if (high >= 0) out += static_cast<char>(high * 16);  // an odd digit count ends in a 0
  return out;
}

std::u16string utf16be(std::string_view bytes) {
  std::u16string out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    out += static_cast<char16_t>((static_cast<unsigned char>(bytes[i]) << 8) | static_cast<unsigned char>(bytes[i + 1]));
  return out;
}

struct Token {
  enum Kind { hex, open_array, close_array, word } kind;
  std::string text;
  std::size_t at;
};

// The tokens of a CMap that matter here; strings, names, dictionaries and comments are skipped.
std::vector<Token> cmap_tokens(std::string_view s) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  auto delimiter = [](char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0' || c == '<' || c == '>' || c == '[' || c == ']' ||
           c == '(' || c == ')' || c == '/' || c == '%' || c == '{' || c == '}';
  };
  while (i < s.size()) {
    char c = s[i];
    if (c == '%') {
      while (i < s.size() && s[i] != '\n' && s[i] != '\r') ++i;
    } else if (c == '<' || c == '>') {
      if (i + 1 < s.size() && s[i + 1] == c) {
        i += 2;  // a dictionary's bracket
      } else if (c == '<') {
        auto end = s.find('>', i);
        if (end == std::string_view::npos) break;
        tokens.push_back({Token::hex, std::string(s.substr(i + 1, end - i - 1)), i});
        i = end + 1;
      } else {
        ++i;
      }
    } else if (c == '[' || c == ']') {
      tokens.push_back({c == '[' ? Token::open_array : Token::close_array, {}, i});
      ++i;
    } else if (c == '(') {
      int depth = 0;
      for (; i < s.size(); ++i) {
        if (s[i] == '\\') {
          ++i;
        } else if (s[i] == '(') {
          ++depth;
        } else if (s[i] == ')' && --depth == 0) {
          ++i;
          break;
        }
      }
    } else if (delimiter(c)) {
      ++i;
    } else {
      std::size_t start = i;
      while (i < s.size() && !delimiter(s[i])) ++i;
      tokens.push_back({Token::word, std::string(s.substr(start, i - start)), start});
    }
  }
  return tokens;
}

// The code after `code` of the same length: its last byte counts up, as a range's codes do.
std::optional<Code> next_code(Code code) {
  for (std::size_t k = code.size(); k-- > 0;) {
    auto byte = static_cast<unsigned char>(code[k]);
    if (byte != 0xFF) {
      code[k] = static_cast<char>(byte + 1);
      return code;
    }
    code[k] = 0;
  }
  return std::nullopt;
}

std::optional<ToUnicode> parse_to_unicode(std::string_view s) {
  auto tokens = cmap_tokens(s);
  ToUnicode out;
  std::optional<std::size_t> first_section;
  std::optional<std::size_t> end_at;
  for (std::size_t t = 0; t < tokens.size(); ++t) {
    const auto& token = tokens[t];
    if (token.kind != Token::word) continue;
    if (token.text == "endcmap") {
      end_at = token.at;
      break;
    }
    bool chars = token.text == "beginbfchar", ranges = token.text == "beginbfrange";
    if (!chars && !ranges) continue;
    // The section starts at its count.
    if (!first_section) first_section = t > 0 && tokens[t - 1].kind == Token::word ? tokens[t - 1].at : token.at;
    for (++t; t < tokens.size() && tokens[t].kind != Token::word;) {
      if (chars) {
        if (t + 1 >= tokens.size() || tokens[t].kind != Token::hex || tokens[t + 1].kind != Token::hex) return std::nullopt;
        auto code = hex_bytes(tokens[t].text), text = hex_bytes(tokens[t + 1].text);
        if (!code || !text) return std::nullopt;
        out.map[*code] = utf16be(*text);
        t += 2;
        continue;
      }
      if (t + 2 >= tokens.size() || tokens[t].kind != Token::hex || tokens[t + 1].kind != Token::hex) return std::nullopt;
      auto low = hex_bytes(tokens[t].text), high = hex_bytes(tokens[t + 1].text);
      if (!low || !high || low->size() != high->size() || *low > *high) return std::nullopt;
      t += 2;
      std::optional<Code> code = *low;
      if (tokens[t].kind == Token::hex) {
        auto text = hex_bytes(tokens[t].text);
        if (!text || text->empty()) return std::nullopt;
        // Each code after the first adds one to the text's last byte.
        for (std::string value = *text; code && *code <= *high; code = next_code(*code)) {
          out.map[*code] = utf16be(value);
          value.back() = static_cast<char>(static_cast<unsigned char>(value.back()) + 1);
        }
        ++t;
      } else if (tokens[t].kind == Token::open_array) {
        for (++t; t < tokens.size() && tokens[t].kind == Token::hex && code && *code <= *high; ++t, code = next_code(*code)) {
          auto text = hex_bytes(tokens[t].text);
          if (!text) return std::nullopt;
          out.map[*code] = utf16be(*text);
        }
        if (t >= tokens.size() || tokens[t].kind != Token::close_array) return std::nullopt;
        ++t;
      } else {
        return std::nullopt;
      }
    }
    if (t >= tokens.size()) return std::nullopt;
    // Each section ends with its own end word, which the loop above stopped at.
  }
  if (!first_section || !end_at) return std::nullopt;
  out.head = std::string(s.substr(0, *first_section));
  out.tail = std::string(s.substr(*end_at));
  return out;
}

std::string hex_text(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

std::string write_to_unicode(const ToUnicode& cmap) {
  std::string out = cmap.head;
  // At most 100 mappings a section.
  constexpr std::size_t kPerSection = 100;
  std::vector<std::pair<const Code*, const std::u16string*>> entries;
  for (const auto& [code, text] : cmap.map) entries.emplace_back(&code, &text);
  for (std::size_t from = 0; from < entries.size(); from += kPerSection) {
    std::size_t count = std::min(kPerSection, entries.size() - from);
    out += std::to_string(count) + " beginbfchar\n";
    for (std::size_t k = from; k < from + count; ++k) {
      std::string be;
      for (char16_t unit : *entries[k].second) {
        be += static_cast<char>(unit >> 8);
        be += static_cast<char>(unit & 0xFF);
      }
      out += "<" + hex_text(*entries[k].first) + "> <" + hex_text(be) + ">\n";
    }
    out += "endbfchar\n";
  }
  out += cmap.tail;
  return out;
}

// The one character a UTF-16 text holds; nothing for more or fewer.
std::optional<char32_t> single_character(const std::u16string& text) {
  if (text.size() == 1 && (text[0] < 0xD800 || text[0] > 0xDFFF)) return text[0];
  if (text.size() == 2 && text[0] >= 0xD800 && text[0] <= 0xDBFF && text[1] >= 0xDC00 && text[1] <= 0xDFFF)
    return 0x10000 + ((static_cast<char32_t>(text[0]) - 0xD800) << 10) + (text[1] - 0xDC00);
  return std::nullopt;
}

std::u16string utf16(char32_t c) {
  if (c < 0x10000) return std::u16string(1, static_cast<char16_t>(c));
  c -= 0x10000;
  return {static_cast<char16_t>(0xD800 + (c >> 10)), static_cast<char16_t>(0xDC00 + (c & 0x3FF))};
}

std::u16string utf16(std::u32string_view text) {
  std::u16string out;
  for (char32_t c : text) out += utf16(c);
  return out;
}

// The font's name as its descriptor gives it, without the subset's "ABCDEF+" tag.
std::string font_name(QPDFObjectHandle font) {
  auto descriptor = font.getKey("/FontDescriptor");
  if (!descriptor.isDictionary()) {
    auto descendants = font.getKey("/DescendantFonts");
    if (descendants.isArray() && descendants.getArrayNItems() > 0) descriptor = descendants.getArrayItem(0).getKey("/FontDescriptor");
  }
  std::string name;
  if (descriptor.isDictionary() && descriptor.getKey("/FontName").isName()) {
    name = descriptor.getKey("/FontName").getName();
  } else if (font.getKey("/BaseFont").isName()) {
    name = font.getKey("/BaseFont").getName();
  }
  if (name.starts_with('/')) name.erase(0, 1);
  if (name.size() > 7 && name[6] == '+') name.erase(0, 7);
  return name;
}

class Restorer {
 public:
  explicit Restorer(std::string_view text) {
    for_each_code_point(text, [&](char32_t c) {
      document_.insert(c);
      text_ += c;
      return true;
    });
    words_ = detail::document_words(text_);
  }

  // The font named `font` as this system has it, with the document's words shaped in it; nothing
  // when the system has no such font.
  const detail::ShapedFont* font(const std::string& name) {
    auto known = fonts_.find(name);
    if (known == fonts_.end()) known = fonts_.emplace(name, detail::ShapedFont::find(name, words_, document_)).first;
    return known->second.get();
  }

  // The document's text that `c` stands for in the font named `font`; nothing where it stands
  // for itself or for none of the document's.
  std::optional<std::u16string> restore(const std::string& name, char32_t c) {
    if (document_.contains(c)) return std::nullopt;
    if (const auto* shaped = font(name)) {
      if (const auto* glyphs = glyphs_of(name, *shaped)) {
        if (auto g = shaped->nominal_glyph(c); g != 0) {
          auto found = glyphs->find(g);
          if (found != glyphs->end()) return utf16(found->second);
        }
      }
    }
    return compatibility_form(c);
  }

 private:
  // Each glyph of the font that draws one of the document's characters, with that character.
  const std::unordered_map<unsigned, char32_t>* glyphs_of(const std::string& name, const detail::ShapedFont& shaped) {
    auto known = glyphs_.find(name);
    if (known != glyphs_.end()) return &known->second;
    auto& glyphs = glyphs_[name];
    for (char32_t c : document_)
      if (auto g = shaped.nominal_glyph(c); g != 0) glyphs.emplace(g, c);
    return &glyphs;
  }

  // Otherwise the character's compatibility form (NFKC) where the document holds each of its
  // characters: the ideograph of a Kangxi radical or a compatibility ideograph, and the letters of
  // a ligature the engine drew for them (ﬁ for fi).
  std::optional<std::u16string> compatibility_form(char32_t c) const {
    UErrorCode status = U_ZERO_ERROR;
    const auto* nfkc = icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status)) return std::nullopt;
    icu::UnicodeString form;
    if (!nfkc->getDecomposition(static_cast<UChar32>(c), form)) return std::nullopt;
    form = nfkc->normalize(form, status);
    if (U_FAILURE(status) || form.isEmpty()) return std::nullopt;
    for (int32_t k = 0; k < form.length(); k = form.moveIndex32(k, 1))
      if (!document_.contains(static_cast<char32_t>(form.char32At(k)))) return std::nullopt;
    return std::u16string(reinterpret_cast<const char16_t*>(form.getBuffer()), static_cast<std::size_t>(form.length()));
  }

  std::set<char32_t> document_;
  std::u32string text_;
  std::set<std::u32string> words_;
  std::unordered_map<std::string, std::unique_ptr<detail::ShapedFont>> fonts_;
  std::unordered_map<std::string, std::unordered_map<unsigned, char32_t>> glyphs_;
};

// ---- Reading order: a cluster whose glyphs are drawn in another order than its letters are read
// (a vowel sign before its consonant, a reph after it) is marked with the letters it stands for,
// which readers take in place of the glyphs' own names.

// Each such cluster of one font as its codes, one after the other, with its letters.
struct Reorderings {
  std::map<std::string, std::u16string> texts;
  // Codes of glyphs that draw nothing (a placeholder mark), which a cluster's codes leave out:
  // they cannot be told apart by their outlines.
  std::set<std::string> blank;
  // Codes drawn like an earlier code, with that code.
  std::map<std::string, std::string> alike;
  std::size_t code_size = 0;
  std::size_t longest = 0;  // in codes

  std::string drawing(const std::string& codes) const {
    std::string out;
    for (std::size_t at = 0; at + code_size <= codes.size(); at += code_size)
      if (auto code = codes.substr(at, code_size); !blank.contains(code)) {
        auto first = alike.find(code);
        out += first == alike.end() ? code : first->second;
      }
    return out;
  }
};

std::string actual_text(const std::u16string& text) {
  std::string be = "\xFE\xFF";
  for (char16_t unit : text) {
    be += static_cast<char>(unit >> 8);
    be += static_cast<char>(unit & 0xFF);
  }
  return " /Span <</ActualText <" + hex_text(be) + ">>> BDC ";
}

// Passes a page's content through, putting each drawn cluster of the fonts' reorderings in a
// marked span. The engine shows the glyphs of a run one by one (Tj), moved between with Td.
class ReadingOrder : public QPDFObjectHandle::TokenFilter {
 public:
  explicit ReadingOrder(std::map<std::string, const Reorderings*> fonts) : fonts_(std::move(fonts)) {}

  void handleToken(const QPDFTokenizer::Token& token) override {
    pending_.push_back(token);
    if (token.getType() != QPDFTokenizer::tt_word) return;
    const auto& op = token.getValue();
    auto operand = pending_.size() - 1;
    while (operand > 0 && pending_[operand - 1].getType() == QPDFTokenizer::tt_space) --operand;
    if (op == "Tj" && font_ && font_->code_size > 0 && operand > 0 && pending_[operand - 1].getType() == QPDFTokenizer::tt_string) {
      // A string of several glyphs is shown one glyph at a time, as showing its pieces one
      // after the other draws the same, so that a cluster may begin inside it.
      auto codes = pending_[operand - 1].getValue();
      pending_.resize(operand - 1);
      for (std::size_t at = 0; at < codes.size(); at += font_->code_size) {
        auto code = codes.substr(at, font_->code_size);
        run_.push_back({std::move(pending_), " <" + hex_text(code) + "> Tj", code});
        pending_.clear();
      }
      return;
    }
    if ((op == "Tj" || op == "TJ") && font_) {
      Shown shown{std::move(pending_), {}, {}};
      pending_.clear();
      for (const auto& t : shown.tokens)
        if (t.getType() == QPDFTokenizer::tt_string) shown.codes += t.getValue();
      run_.push_back(std::move(shown));
      return;
    }
    // Moves between the glyphs of a run keep it going; any other operator ends it.
    if (op == "Td" || op == "TD") return;
    auto operands = std::move(pending_);
    pending_.clear();
    flush();
    if (op == "Tf") {
      font_ = nullptr;
      for (const auto& t : operands)
        if (t.getType() == QPDFTokenizer::tt_name) {
          auto found = fonts_.find(t.getValue());
          font_ = found == fonts_.end() ? nullptr : found->second;
        }
    }
    for (const auto& t : operands) writeToken(t);
  }

  void handleEOF() override {
    flush();
    for (const auto& t : pending_) writeToken(t);
    pending_.clear();
  }

 private:
  struct Shown {
    std::vector<QPDFTokenizer::Token> tokens;  // the moves before it, and its operands and operator
    std::string shown;                         // or, after the moves, the operands and operator written here
    std::string codes;
  };

  void flush() {
    for (std::size_t k = 0; k < run_.size();) {
      std::size_t matched = 0;
      const std::u16string* text = nullptr;
      if (font_ && font_->code_size > 0) {
        std::string codes;
        for (std::size_t n = k; n < run_.size() && codes.size() < font_->longest * font_->code_size; ++n) {
          codes += font_->drawing(run_[n].codes);
          if (codes.empty()) break;  // a cluster starts with a glyph that draws
          if (n == k) continue;      // a cluster of one glyph reads right by its own name
          if (auto found = font_->texts.find(codes); found != font_->texts.end()) {
            matched = n - k + 1;
            text = &found->second;
          }
        }
      }
      if (text) write(actual_text(*text));
      for (std::size_t n = k; n < k + std::max<std::size_t>(matched, 1); ++n) {
        for (const auto& t : run_[n].tokens) writeToken(t);
        write(run_[n].shown);
      }
      if (text) write(" EMC ");
      k += std::max<std::size_t>(matched, 1);
    }
    run_.clear();
  }

  std::map<std::string, const Reorderings*> fonts_;
  const Reorderings* font_ = nullptr;
  std::vector<QPDFTokenizer::Token> pending_;
  std::vector<Shown> run_;
};

// Marks the reordered clusters on every page and in the forms they draw.
void mark_reading_order(QPDF& document, const std::map<QPDFObjGen, Reorderings>& reorderings) {
  std::set<QPDFObjGen> visited;
  auto filter = [&](auto&& self, QPDFPageObjectHelper content) -> void {
    if (!visited.insert(content.getObjectHandle().getObjGen()).second) return;
    std::map<std::string, const Reorderings*> fonts;
    auto resources = content.getAttribute("/Resources", false);
    auto dictionary = resources.isDictionary() ? resources.getKey("/Font") : QPDFObjectHandle::newNull();
    if (dictionary.isDictionary())
      for (const auto& key : dictionary.getKeys())
        if (auto found = reorderings.find(dictionary.getKey(key).getObjGen()); found != reorderings.end())
          fonts.emplace(key, &found->second);
    if (!fonts.empty()) content.addContentTokenFilter(std::make_shared<ReadingOrder>(std::move(fonts)));
    for (auto& [name, form] : content.getFormXObjects()) self(self, QPDFPageObjectHelper(form));
  };
  for (auto& page : QPDFPageDocumentHelper(document).getAllPages()) filter(filter, page);
}

}  // namespace

std::optional<std::string> pdf_with_document_text(std::string_view pdf, std::string_view text) {
  try {
    QPDF document;
    document.setSuppressWarnings(true);
    document.processMemoryFile("printed", pdf.data(), pdf.size());
    Restorer restorer(text);
    std::map<QPDFObjGen, Reorderings> reorderings;
    bool changed = false;
    for (auto& object : document.getAllObjects()) {
      if (!object.isDictionary() || !object.getKey("/Type").isNameAndEquals("/Font")) continue;
      auto stream = object.getKey("/ToUnicode");
      if (!stream.isStream()) continue;
      auto data = stream.getStreamData(qpdf_dl_generalized);
      auto cmap = parse_to_unicode(std::string_view(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()));
      if (!cmap) continue;
      auto name = font_name(object);
      bool font_changed = false;
      // Codes whose glyphs no character reaches take the letters the document's words shape to.
      if (const auto* shaped = restorer.font(name)) {
        std::vector<std::string> codes;
        for (const auto& [code, mapped] : cmap->map) codes.push_back(code);
        std::map<unsigned, std::string> code_of_glyph;
        auto outlines = detail::embedded_outlines(object, codes);
        Reorderings found;
        found.code_size = codes.empty() ? 0 : codes.front().size();
        if (!outlines.empty()) {
          found.blank.insert(codes.begin(), codes.end());
          for (const auto& [code, outline] : outlines) found.blank.erase(code);
        }
        std::unordered_map<std::string, std::string> code_of_outline;
        for (const auto& [code, outline] : outlines) {
          // Codes drawn alike count as one in a cluster: a font may draw two variants of a mark
          // alike, and the subset keeps both.
          const auto& first = code_of_outline.emplace(outline, code).first->second;
          if (first != code) found.alike.emplace(code, first);
          std::optional<std::u32string> text;
          for (unsigned glyph : shaped->glyphs_with_outline(outline)) {
            code_of_glyph.emplace(glyph, first);
            if (!text) text = shaped->shaped_text(glyph);
          }
          if (!text) continue;
          auto letters = utf16(*text);
          auto& mapped = cmap->map[code];
          if (mapped == letters) continue;
          mapped = std::move(letters);
          font_changed = true;
        }
        for (const auto& cluster : shaped->reordered_clusters()) {
          std::string drawn;
          for (unsigned glyph : cluster.glyphs) {
            if (shaped->blank(glyph)) continue;
            auto code = code_of_glyph.find(glyph);
            if (code == code_of_glyph.end()) {
              drawn.clear();
              break;
            }
            drawn += code->second;
          }
          if (drawn.empty()) continue;
          found.texts.emplace(drawn, utf16(cluster.text));
          found.longest = std::max(found.longest, drawn.size() / std::max<std::size_t>(found.code_size, 1));
        }
        if (!found.texts.empty()) reorderings.emplace(object.getObjGen(), std::move(found));
      }
      for (auto& [code, mapped] : cmap->map) {
        auto c = single_character(mapped);
        if (!c) continue;
        if (auto restored = restorer.restore(name, *c)) {
          mapped = std::move(*restored);
          font_changed = true;
        }
      }
      if (!font_changed) continue;
      stream.replaceStreamData(write_to_unicode(*cmap), QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
      changed = true;
    }
    if (!changed && reorderings.empty()) return std::nullopt;
    mark_reading_order(document, reorderings);
    QPDFWriter writer(document);
    writer.setOutputMemory();
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
  } catch (const std::exception&) {
    // A PDF qpdf cannot read or write is kept as the engine wrote it.
    return std::nullopt;
  }
}

}  // namespace quorlix::exporting
