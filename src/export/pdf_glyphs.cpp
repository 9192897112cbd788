#include "export/detail/pdf_glyphs.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ot.h>
#include <hb.h>
#include <qpdf/Buffer.hh>

#include <algorithm>
#include <map>
#include <mutex>
#include <unordered_map>

namespace quorlix::exporting::detail {

// Owners of FreeType and HarfBuzz objects (a font's state holds them).
struct FreeTypeLibrary {
  FT_Library library = nullptr;
  FreeTypeLibrary() {
    if (FT_Init_FreeType(&library) != 0) library = nullptr;
  }
  ~FreeTypeLibrary() {
    if (library) FT_Done_FreeType(library);
  }
  FreeTypeLibrary(const FreeTypeLibrary&) = delete;
  FreeTypeLibrary& operator=(const FreeTypeLibrary&) = delete;
};

struct FaceDeleter {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using Face = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceDeleter>;

template <typename T, void (*Destroy)(T*)>
struct HbDeleter {
  void operator()(T* p) const { Destroy(p); }
};
using HbBlob = std::unique_ptr<hb_blob_t, HbDeleter<hb_blob_t, hb_blob_destroy>>;
using HbFace = std::unique_ptr<hb_face_t, HbDeleter<hb_face_t, hb_face_destroy>>;
using HbFont = std::unique_ptr<hb_font_t, HbDeleter<hb_font_t, hb_font_destroy>>;
using HbBuffer = std::unique_ptr<hb_buffer_t, HbDeleter<hb_buffer_t, hb_buffer_destroy>>;

namespace {

// Fontconfig's default configuration is built once and shared by the process's threads; its
// look-ups are serialised here, as two exports may finish at once.
std::mutex& fontconfig_lock() {
  static std::mutex lock;
  return lock;
}

struct FontFile {
  std::string path;
  int index = 0;
};

std::optional<FontFile> find_font_file(const std::string& postscript_name) {
  if (postscript_name.empty()) return std::nullopt;
  std::lock_guard guard(fontconfig_lock());
  std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(), FcPatternDestroy);
  std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> wanted(FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr), FcObjectSetDestroy);
  if (!pattern || !wanted) return std::nullopt;
  FcPatternAddString(pattern.get(), FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8*>(postscript_name.c_str()));
  std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> fonts(FcFontList(nullptr, pattern.get(), wanted.get()), FcFontSetDestroy);
  if (!fonts || fonts->nfont < 1) return std::nullopt;
  FcChar8* path = nullptr;
  if (FcPatternGetString(fonts->fonts[0], FC_FILE, 0, &path) != FcResultMatch || !path) return std::nullopt;
  FontFile file{reinterpret_cast<const char*>(path), 0};
  if (FcPatternGetInteger(fonts->fonts[0], FC_INDEX, 0, &file.index) != FcResultMatch) file.index = 0;
  return file;
}

// A glyph's outline as it is stored, in font units: contours, points and their on-curve flags. A
// subset keeps each glyph's outline as the font has it, whatever number the glyph gets there.
std::optional<std::string> outline_key(FT_Face face, unsigned glyph) {
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return std::nullopt;
  const auto* slot = face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_points == 0) return std::nullopt;
  const auto& outline = slot->outline;
  std::string key;
  auto put = [&key](long v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); };
  put(outline.n_contours);
  for (int k = 0; k < outline.n_contours; ++k) put(outline.contours[k]);
  for (int k = 0; k < outline.n_points; ++k) {
    put(outline.points[k].x);
    put(outline.points[k].y);
    key += static_cast<char>(outline.tags[k] & 3);
  }
  return key;
}

// The letters a glyph's name spells in the usual way ("uni17D2179A", "uni17BC.b", "u1F600",
// "uni0915_uni094D"); nothing for any other name.
std::u32string name_letters(std::string_view name) {
  name = name.substr(0, name.find('.'));
  std::u32string letters;
  auto hex = [](std::string_view digits, char32_t& value) {
    value = 0;
    for (char c : digits) {
      int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (v < 0) return false;
      value = value * 16 + static_cast<char32_t>(v);
    }
    return !digits.empty();
  };
  while (!name.empty()) {
    auto part = name.substr(0, name.find('_'));
    name.remove_prefix(std::min(name.size(), part.size() + 1));
    char32_t c = 0;
    if (part.starts_with("uni") && part.size() > 3 && (part.size() - 3) % 4 == 0) {
      for (std::size_t at = 3; at < part.size(); at += 4) {
        if (!hex(part.substr(at, 4), c)) return {};
        letters += c;
      }
    } else if (part.starts_with('u') && part.size() >= 5 && part.size() <= 7 && hex(part.substr(1), c)) {
      letters += c;
    } else {
      return {};
    }
  }
  return letters;
}

// Joiners and variation selectors shape into no glyph of their own.
bool invisible(char32_t c) { return c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F); }

}  // namespace

std::set<std::u32string> document_words(std::u32string_view text) {
  std::set<std::u32string> words;
  auto* unicode = hb_unicode_funcs_get_default();
  std::u32string word;
  hb_script_t script = HB_SCRIPT_INVALID;
  auto flush = [&] {
    if (!word.empty()) words.insert(word);
    word.clear();
    script = HB_SCRIPT_INVALID;
  };
  for (char32_t c : text) {
    auto s = hb_unicode_script(unicode, c);
    if (s == HB_SCRIPT_INHERITED) {
      // A mark or a joiner belongs to the letters before it.
      if (!word.empty()) word += c;
      continue;
    }
    if (s == HB_SCRIPT_COMMON || s == HB_SCRIPT_UNKNOWN) {
      flush();
      continue;
    }
    if (s != script) flush();
    script = s;
    word += c;
  }
  flush();
  return words;
}

struct ShapedFont::State {
  FreeTypeLibrary freetype;
  Face face;
  HbFont font;
  // Glyphs that a character of the document reaches through the character map: the text map
  // names these by that character already.
  std::unordered_map<unsigned, char32_t> nominal;
  std::unordered_map<unsigned, std::map<std::u32string, int>> votes;
  std::unordered_map<unsigned, std::u32string> texts;
  std::set<unsigned> drawn;
  std::set<unsigned> blank;
  std::unordered_map<std::string, std::vector<unsigned>> by_outline;
  std::vector<Cluster> reordered;
  std::set<std::vector<unsigned>> marked;
  // Each left-to-right cluster of more than one glyph, with its letters and whether a glyph after
  // its first is raised or lowered (a tone mark stacked on a vowel sign).
  std::map<std::vector<unsigned>, std::pair<std::u32string, bool>> clusters;
  // Each left-to-right word's glyphs, letters and clusters of more than one glyph.
  struct Word {
    std::vector<unsigned> glyphs;
    std::u32string letters;
    std::vector<std::vector<unsigned>> clusters;
  };
  std::vector<Word> ltr_words;

  unsigned nominal_glyph(char32_t c) const {
    hb_codepoint_t glyph = 0;
    return hb_font_get_nominal_glyph(font.get(), c, &glyph) ? glyph : 0;
  }

  bool draws(unsigned glyph) {
    if (FT_Load_Glyph(face.get(), glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return false;
    return face->glyph->format == FT_GLYPH_FORMAT_OUTLINE && face->glyph->outline.n_points > 0;
  }

  void shape(const std::u32string& word, hb_buffer_t* buffer) {
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(word.data()), static_cast<int>(word.size()), 0,
                        static_cast<int>(word.size()));
    hb_buffer_guess_segment_properties(buffer);
    // The export page's language, which the web view shapes with.
    hb_buffer_set_language(buffer, hb_language_from_string("en", -1));
    hb_shape(font.get(), buffer, nullptr, 0);
    unsigned count = 0;
    const auto* info = hb_buffer_get_glyph_infos(buffer, &count);
    const auto* positions = hb_buffer_get_glyph_positions(buffer, nullptr);
    if (count == 0) return;
    bool rtl = HB_DIRECTION_IS_BACKWARD(hb_buffer_get_direction(buffer));
    // Each cluster's letters run from its start to the next cluster's start in reading order.
    std::vector<unsigned> starts;
    for (unsigned k = 0; k < count; ++k) starts.push_back(info[k].cluster);
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    Word shaped{{}, word, {}};
    for (unsigned k = 0; k < count;) {
      unsigned end = k;
      while (end < count && info[end].cluster == info[k].cluster) ++end;
      auto start = info[k].cluster;
      auto next = std::upper_bound(starts.begin(), starts.end(), start);
      std::u32string letters = word.substr(start, (next == starts.end() ? word.size() : *next) - start);
      std::vector<unsigned> glyphs;
      bool moved = false;
      for (unsigned g = k; g < end; ++g) {
        glyphs.push_back(info[g].codepoint);
        drawn.insert(info[g].codepoint);
        moved = moved || (g > k && (positions[g].y_offset != 0 || positions[g].x_offset != 0));
      }
      take_cluster(glyphs, letters, rtl);
      if (!rtl && glyphs.size() > 1) {
        std::u32string wanted;
        for (char32_t c : letters)
          if (!invisible(c)) wanted += c;
        clusters.emplace(glyphs, std::pair{wanted, moved});
        shaped.clusters.push_back(glyphs);
      }
      shaped.glyphs.insert(shaped.glyphs.end(), glyphs.begin(), glyphs.end());
      k = end;
    }
    if (!shaped.clusters.empty()) ltr_words.push_back(std::move(shaped));
  }

  void take_cluster(const std::vector<unsigned>& glyphs, const std::u32string& letters, bool rtl) {
    // Each glyph the character map gives one of the cluster's letters stands for that letter;
    // the letters left over go to the first glyph, in reading order, that no letter of the
    // document reaches (the ligature, the conjunct, the subscript).
    std::u32string left;
    std::vector<bool> claimed(glyphs.size(), false);
    for (char32_t c : letters) {
      auto g = nominal_glyph(c);
      bool found = false;
      for (std::size_t k = 0; k < glyphs.size() && !found; ++k)
        if (!claimed[k] && g != 0 && glyphs[k] == g) claimed[k] = found = true;
      if (!found && !invisible(c)) left += c;
    }
    // A right-to-left ligature is named in drawing order, as a reader that puts the line in
    // reading order turns its letters round with the rest.
    auto vote = [&](unsigned glyph, std::u32string text) {
      if (rtl) std::reverse(text.begin(), text.end());
      ++votes[glyph][std::move(text)];
    };
    // A glyph whose name spells letters left over takes them (a Khmer subscript, a vowel sign's
    // variant set lower under it).
    for (std::size_t k = 0; k < glyphs.size() && !left.empty(); ++k) {
      if (claimed[k] || nominal.contains(glyphs[k])) continue;
      char name[128] = "";
      hb_font_get_glyph_name(font.get(), glyphs[k], name, sizeof name);
      auto spelled = name_letters(name);
      if (spelled.empty()) continue;
      auto rest = left;
      bool all = true;
      for (char32_t c : spelled) {
        auto at = rest.find(c);
        if (at == std::u32string::npos) {
          all = false;
          break;
        }
        rest.erase(at, 1);
      }
      if (!all) continue;
      claimed[k] = true;
      left = std::move(rest);
      vote(glyphs[k], spelled);
    }
    std::optional<std::size_t> owner;
    for (std::size_t n = 0; n < glyphs.size() && !left.empty(); ++n) {
      std::size_t k = rtl ? glyphs.size() - 1 - n : n;
      if (claimed[k] || nominal.contains(glyphs[k]) || !draws(glyphs[k])) continue;
      owner = k;
      break;
    }
    if (owner) vote(glyphs[*owner], left);
  }

  // The clusters a reader would not give back from the glyphs' names in drawing order, and those
  // whose glyphs are moved off the line (which readers take for another line).
  void find_reordered() {
    for (const auto& [glyphs, cluster] : clusters) {
      const auto& [wanted, moved] = cluster;
      std::u32string read;
      for (unsigned g : glyphs) {
        if (auto text = texts.find(g); text != texts.end()) {
          read += text->second;
        } else if (auto c = nominal.find(g); c != nominal.end()) {
          read += c->second;
        }
      }
      if (moved || read != wanted) {
        reordered.push_back({glyphs, wanted});
        marked.insert(glyphs);
      }
    }
    // A word holding such a cluster is marked whole as well: a reader places a marked cluster's
    // letters across its glyphs' advances, and a cluster that ends in a mark ends short of the
    // next letter, which the reader then takes for a space.
    for (const auto& word : ltr_words)
      if (word.glyphs.size() > 1 &&
          std::any_of(word.clusters.begin(), word.clusters.end(), [&](const auto& c) { return marked.contains(c); }))
        reordered.push_back({word.glyphs, word.letters});
  }
};

ShapedFont::ShapedFont(std::unique_ptr<State> state) : state_(std::move(state)) {}
ShapedFont::~ShapedFont() = default;

std::unique_ptr<ShapedFont> ShapedFont::find(const std::string& postscript_name, const std::set<std::u32string>& words,
                                             const std::set<char32_t>& characters) {
  auto file = find_font_file(postscript_name);
  if (!file) return nullptr;
  auto state = std::make_unique<State>();
  if (!state->freetype.library) return nullptr;
  FT_Face face = nullptr;
  if (FT_New_Face(state->freetype.library, file->path.c_str(), file->index, &face) != 0) return nullptr;
  state->face.reset(face);
  HbBlob blob(hb_blob_create_from_file_or_fail(file->path.c_str()));
  if (!blob) return nullptr;
  HbFace hb_face(hb_face_create(blob.get(), static_cast<unsigned>(file->index)));
  state->font.reset(hb_font_create(hb_face.get()));
  if (!state->font) return nullptr;

  for (char32_t c : characters)
    if (auto g = state->nominal_glyph(c); g != 0) state->nominal.emplace(g, c);
  HbBuffer buffer(hb_buffer_create());
  for (const auto& word : words) {
    // Only words this font draws: their first letter is in its character map.
    if (state->nominal_glyph(word.front()) == 0) continue;
    state->shape(word, buffer.get());
  }
  for (const auto& [glyph, texts] : state->votes) {
    auto most = std::max_element(texts.begin(), texts.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    state->texts.emplace(glyph, most->first);
  }
  state->find_reordered();
  for (unsigned glyph : state->drawn) {
    if (auto key = outline_key(state->face.get(), glyph)) {
      state->by_outline[*key].push_back(glyph);
    } else {
      state->blank.insert(glyph);
    }
  }
  return std::unique_ptr<ShapedFont>(new ShapedFont(std::move(state)));
}

unsigned ShapedFont::nominal_glyph(char32_t c) const { return state_->nominal_glyph(c); }

std::optional<std::u32string> ShapedFont::shaped_text(unsigned glyph) const {
  auto found = state_->texts.find(glyph);
  if (found == state_->texts.end()) return std::nullopt;
  return found->second;
}

std::vector<unsigned> ShapedFont::glyphs_with_outline(const std::string& outline) const {
  auto found = state_->by_outline.find(outline);
  if (found == state_->by_outline.end()) return {};
  return found->second;
}

bool ShapedFont::blank(unsigned glyph) const { return state_->blank.contains(glyph); }

const std::vector<ShapedFont::Cluster>& ShapedFont::reordered_clusters() const { return state_->reordered; }

std::vector<std::pair<std::string, std::string>> embedded_outlines(QPDFObjectHandle font, const std::vector<std::string>& codes) {
  std::vector<std::pair<std::string, std::string>> out;
  bool composite = font.getKey("/Subtype").isNameAndEquals("/Type0");
  auto described = font;
  if (composite) {
    auto descendants = font.getKey("/DescendantFonts");
    if (!descendants.isArray() || descendants.getArrayNItems() < 1) return out;
    described = descendants.getArrayItem(0);
  }
  auto descriptor = described.getKey("/FontDescriptor");
  if (!descriptor.isDictionary()) return out;
  QPDFObjectHandle program;
  for (const char* key : {"/FontFile2", "/FontFile3", "/FontFile"})
    if (descriptor.getKey(key).isStream()) {
      program = descriptor.getKey(key);
      break;
    }
  if (!program.isStream()) return out;
  auto data = program.getStreamData(qpdf_dl_generalized);
  FreeTypeLibrary freetype;
  if (!freetype.library) return out;
  FT_Face raw = nullptr;
  if (FT_New_Memory_Face(freetype.library, data->getBuffer(), static_cast<FT_Long>(data->getSize()), 0, &raw) != 0) return out;
  Face face(raw);

  // A composite font's codes are its CIDs (the engine writes Identity-H), through the CID-to-glyph
  // map where there is one; a simple font's codes go through its program's own character maps.
  std::vector<unsigned char> cid_to_glyph;
  if (composite) {
    auto map = described.getKey("/CIDToGIDMap");
    if (map.isStream()) {
      auto bytes = map.getStreamData(qpdf_dl_generalized);
      cid_to_glyph.assign(bytes->getBuffer(), bytes->getBuffer() + bytes->getSize());
    }
  }
  for (const auto& code : codes) {
    unsigned value = 0;
    for (char byte : code) value = value * 256 + static_cast<unsigned char>(byte);
    std::optional<unsigned> glyph;
    if (composite) {
      glyph = value;
      if (!cid_to_glyph.empty()) {
        if (2 * value + 1 >= cid_to_glyph.size()) continue;
        glyph = cid_to_glyph[2 * value] * 256u + cid_to_glyph[2 * value + 1];
      }
    } else {
      for (int k = 0; k < face->num_charmaps && !glyph; ++k) {
        if (FT_Set_Charmap(face.get(), face->charmaps[k]) != 0) continue;
        for (unsigned candidate : {value, 0xF000 + value})
          if (auto g = FT_Get_Char_Index(face.get(), candidate); g != 0) {
            glyph = g;
            break;
          }
      }
    }
    if (!glyph) continue;
    if (auto key = outline_key(face.get(), *glyph)) out.emplace_back(code, std::move(*key));
  }
  return out;
}

}  // namespace quorlix::exporting::detail
