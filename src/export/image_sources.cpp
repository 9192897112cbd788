// The HTML export written into another folder than its document's: its local addresses (links,
// pictures, posters, media, SVG images), which the document wrote relative to its own folder,
// are rewritten to resolve from the output's folder. The renderings need none of this: their
// page has a base URL.
//
// Only start tags are read, by the tokenizer rules a browser uses for them (quoted and unquoted
// values, comments, the raw text of script, style and the like), so that nothing but those
// addresses changes, and only where the file they name is there to be found.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/descriptor.h"
#include "core/utf8.h"
#include "export/detail/export_view.h"
#include "export/export.h"
#include "host/url.h"

namespace quorlix::exporting {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string lowered(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), lower);
  return out;
}

struct Attribute {
  std::string name;                               // lower case
  std::size_t value_at = std::string_view::npos;  // none: an attribute without a value
  std::size_t value_end = std::string_view::npos;
  char quote = 0;  // 0 unquoted
};

struct Tag {
  std::string name;  // lower case
  std::vector<Attribute> attributes;
  std::size_t end = 0;  // just past its ">"

  // The first of its attributes by that name: a browser ignores the later ones.
  [[nodiscard]] const Attribute* attribute(std::string_view wanted) const {
    for (const auto& a : attributes)
      if (a.name == wanted) return &a;
    return nullptr;
  }
};

// The tag whose "<" is at `at`. Nothing where the text ends inside it: a browser drops such a tag.
std::optional<Tag> read_tag(std::string_view html, std::size_t at) {
  const std::size_t n = html.size();
  std::size_t i = at + 1;
  if (i < n && html[i] == '/') ++i;
  std::size_t name_at = i;
  while (i < n && !is_space(html[i]) && html[i] != '/' && html[i] != '>') ++i;
  Tag tag{lowered(html.substr(name_at, i - name_at)), {}, 0};
  for (;;) {
    while (i < n && (is_space(html[i]) || html[i] == '/')) ++i;
    if (i >= n) return std::nullopt;
    if (html[i] == '>') {
      tag.end = i + 1;
      return tag;
    }
    // A name's first character may be anything, "=" included.
    std::size_t attribute_at = i++;
    while (i < n && !is_space(html[i]) && html[i] != '/' && html[i] != '>' && html[i] != '=') ++i;
    Attribute attribute{lowered(html.substr(attribute_at, i - attribute_at))};
    std::size_t j = i;
    while (j < n && is_space(html[j])) ++j;
    if (j < n && html[j] == '=') {
      ++j;
      while (j < n && is_space(html[j])) ++j;
      if (j >= n) return std::nullopt;
      if (html[j] == '"' || html[j] == '\'') {
        auto close = html.find(html[j], j + 1);
        if (close == std::string_view::npos) return std::nullopt;
        attribute.quote = html[j];
        attribute.value_at = j + 1;
        attribute.value_end = close;
        i = close + 1;
      } else {
        std::size_t k = j;
        while (k < n && !is_space(html[k]) && html[k] != '>') ++k;
        attribute.value_at = j;
        attribute.value_end = k;
        i = k;
      }
    }
    tag.attributes.push_back(std::move(attribute));
  }
}

// Elements whose content is text, not markup, up to their end tag.
constexpr std::array<std::string_view, 9> kTextElements = {"script",   "style",    "xmp",      "iframe", "noembed",
                                                           "noframes", "noscript", "textarea", "title"};

// Where the end tag of `name` from `from` on begins, and just past it; the text's end for both
// where there is none.
std::pair<std::size_t, std::size_t> end_tag(std::string_view html, std::size_t from, std::string_view name) {
  for (auto at = html.find("</", from); at != std::string_view::npos; at = html.find("</", at + 2)) {
    std::size_t after = at + 2 + name.size();
    if (after > html.size() || lowered(html.substr(at + 2, name.size())) != name) continue;
    if (after < html.size() && !is_space(html[after]) && html[after] != '/' && html[after] != '>') continue;
    auto close = html.find('>', after);
    return {at, close == std::string_view::npos ? html.size() : close + 1};
  }
  return {html.size(), html.size()};
}

// Calls `on_tag` with each start tag of the markup, in order.
template <typename OnTag>
void each_start_tag(std::string_view html, OnTag&& on_tag) {
  std::size_t at = 0;
  while ((at = html.find('<', at)) != std::string_view::npos) {
    auto rest = html.substr(at);
    if (rest.starts_with("<!--")) {
      if (rest.starts_with("<!-->") || rest.starts_with("<!--->")) {
        at += rest.starts_with("<!-->") ? 5 : 6;
        continue;
      }
      auto end = std::min(rest.find("-->", 4), rest.find("--!>", 4));
      if (end == std::string_view::npos) return;
      at += end + (rest[end + 2] == '!' ? 4 : 3);
    } else if (rest.starts_with("<!") || rest.starts_with("<?") || (rest.starts_with("</") && !(rest.size() > 2 && is_letter(rest[2])))) {
      auto end = rest.find('>', 2);
      if (end == std::string_view::npos) return;
      at += end + 1;
    } else if (rest.size() > 1 && (is_letter(rest[1]) || rest[1] == '/')) {
      auto tag = read_tag(html, at);
      if (!tag) return;
      at = tag->end;
      if (rest[1] == '/') continue;
      if (tag->name == "plaintext") return;
      on_tag(*tag);
      if (std::ranges::find(kTextElements, tag->name) != kTextElements.end()) at = end_tag(html, at, tag->name).second;
    } else {
      ++at;
    }
  }
}

// An attribute's value as the browser reads it. Nothing for a character reference other than a
// numeric one or one of the five of XML: its meaning is not worth a table of two thousand
// names, and such a source is left as written.
std::optional<std::string> decode_attribute(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '&') {
      out += value[i];
      continue;
    }
    auto rest = value.substr(i + 1);
    if (rest.starts_with('#')) {
      bool hex = rest.size() > 1 && lower(rest[1]) == 'x';
      std::size_t k = hex ? 2 : 1;
      char32_t code = 0;
      std::size_t digits = 0;
      for (; k < rest.size(); ++k, ++digits) {
        char c = lower(rest[k]);
        int digit = is_digit(c) ? c - '0' : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) break;
        code = std::min<char32_t>(code * (hex ? 16 : 10) + static_cast<char32_t>(digit), 0x110000);
      }
      if (digits == 0) {
        out += '&';
        continue;
      }
      if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
      append_utf8(out, code);
      if (k < rest.size() && rest[k] == ';') ++k;
      i += k;
      continue;
    }
    std::size_t k = 0;
    while (k < rest.size() && (is_letter(rest[k]) || is_digit(rest[k]))) ++k;
    if (k == 0) {
      out += '&';
      continue;
    }
    if (k >= rest.size() || rest[k] != ';') return std::nullopt;
    static constexpr std::array<std::pair<std::string_view, char>, 5> kNamed = {
        {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}}};
    auto named = std::ranges::find(kNamed, rest.substr(0, k), &std::pair<std::string_view, char>::first);
    if (named == kNamed.end()) return std::nullopt;
    out += named->second;
    i += k + 1;
  }
  return out;
}

void append_attribute_value(std::string& out, std::string_view value, char quote) {
  for (char c : value) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == quote) {
      out += quote == '"' ? "&quot;" : "&#39;";
    } else {
      out += c;
    }
  }
}

// An address as a browser reads it: without spaces and controls around it, or tabs and line
// breaks in it.
std::string cleaned_address(std::string_view written) {
  std::string url;
  for (char c : written)
    if (c != '\t' && c != '\n' && c != '\r') url += c;
  auto first = std::ranges::find_if(url, [](char c) { return static_cast<unsigned char>(c) > ' '; });
  url.erase(url.begin(), first);
  while (!url.empty() && static_cast<unsigned char>(url.back()) <= ' ') url.pop_back();
  return url;
}

// Whether the address begins with a scheme ("https:", "data:", "file:").
bool has_scheme(std::string_view url) {
  if (url.empty() || !is_letter(url[0])) return false;
  std::size_t k = 1;
  while (k < url.size() && (is_letter(url[k]) || is_digit(url[k]) || url[k] == '+' || url[k] == '-' || url[k] == '.')) ++k;
  return k < url.size() && url[k] == ':';
}

struct ResolvedPath {
  std::string path;   // absolute
  bool names_folder;  // written ending in a folder ("img/", ".", "..")
};

// The path (without query or fragment) resolved as a browser resolves it against `folder`: its
// dot segments (also percent-encoded) taken away without a look at the disk; an absolute path
// against the root. Nothing for an empty path or one whose segments hold a slash or a NUL.
std::optional<ResolvedPath> resolve_path(const std::filesystem::path& folder, std::string path) {
  // A file URL takes a backslash for a slash.
  std::ranges::replace(path, '\\', '/');
  if (path.empty()) return std::nullopt;
  std::vector<std::string> segments;
  std::size_t from = 0;
  if (path[0] == '/') {
    from = 1;
  } else {
    for (const auto& part : folder.relative_path()) segments.push_back(part.string());
  }
  bool names_folder = false;
  for (;;) {
    auto slash = path.find('/', from);
    auto segment = host::percent_decode(std::string_view(path).substr(from, slash == std::string::npos ? std::string::npos : slash - from));
    bool last = slash == std::string::npos;
    if (last && (segment.empty() || segment == "." || segment == "..")) names_folder = true;
    if (segment.find('/') != std::string::npos || segment.find('\0') != std::string::npos) return std::nullopt;
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (segment != "." && !segment.empty()) {
      segments.push_back(std::move(segment));
    }
    if (last) break;
    from = slash + 1;
  }
  std::string target;
  for (const auto& s : segments) target += "/" + s;
  if (target.empty()) target = "/";
  return ResolvedPath{std::move(target), names_folder};
}

class Relocation {
 public:
  Relocation(const std::string& document_path, const std::string& output_path) {
    std::error_code ignored;
    document_folder_ = std::filesystem::absolute(document_path, ignored).lexically_normal().parent_path();
    output_folder_ = std::filesystem::absolute(output_path, ignored).lexically_normal().parent_path();
  }

  [[nodiscard]] bool same_folder() const { return document_folder_ == output_folder_; }

  // The address that reaches from the output's folder the file `written` names from the
  // document's (or the folder, where `folders` allows one: a link may lead to a folder); nothing
  // where it stays as written: a URL with a scheme, an absolute path (the same from either
  // folder), a bare query or fragment, or a path to nothing there.
  [[nodiscard]] std::optional<std::string> relocate(std::string_view written, bool folders = false) const {
    auto url = cleaned_address(written);
    if (url.empty() || url[0] == '/' || url[0] == '\\' || has_scheme(url)) return std::nullopt;
    auto cut = url.find_first_of("?#");
    std::string tail = cut == std::string::npos ? std::string() : url.substr(cut);
    auto resolved = resolve_path(document_folder_, url.substr(0, cut));
    if (!resolved || (resolved->names_folder && !folders)) return std::nullopt;
    struct stat info {};
    if (::stat(resolved->path.c_str(), &info) != 0) return std::nullopt;
    bool folder = S_ISDIR(info.st_mode);
    if (!(folder ? folders : S_ISREG(info.st_mode) && !resolved->names_folder)) return std::nullopt;
    if (same_folder()) return std::nullopt;
    auto reference = reference_from_output(std::filesystem::path(resolved->path).lexically_normal());
    if (!reference) return std::nullopt;
    // A folder keeps the slash it was written with; the output's own folder is "./".
    if (resolved->names_folder && !reference->ends_with('/')) *reference += reference->empty() ? "./" : "/";
    if (reference->empty()) *reference = "./";
    return *reference + tail;
  }

 private:
  // A path relative to the output's folder where the two share a folder below the root; the
  // file's URL where they share nothing but the root, so that the export still finds it when it
  // is moved about its own folders.
  [[nodiscard]] std::optional<std::string> reference_from_output(const std::filesystem::path& target) const {
    std::vector<std::filesystem::path> to(target.begin(), target.end()), out(output_folder_.begin(), output_folder_.end());
    std::size_t shared = 0;
    while (shared < to.size() && shared < out.size() && to[shared] == out[shared]) ++shared;
    // Both begin with the root "/".
    if (shared <= 1) {
      auto url = detail::file_url(target.string());
      return url ? std::optional(*url) : std::nullopt;
    }
    std::string rest;
    for (std::size_t k = shared; k < to.size(); ++k) rest += "/" + to[k].string();
    std::string up;
    for (std::size_t k = shared; k < out.size(); ++k) up += "../";
    // A folder above the output's (or the output's own).
    if (rest.empty()) return up;
    auto encoded = detail::file_url(rest);
    if (!encoded) return std::nullopt;
    std::string reference = up;
    auto path = std::string_view(*encoded).substr(std::string_view("file:///").size());
    // A first segment holding a colon would read as a scheme.
    if (reference.empty() && path.substr(0, path.find('/')).find(':') != std::string_view::npos) reference = "./";
    return reference + std::string(path);
  }

  std::filesystem::path document_folder_;
  std::filesystem::path output_folder_;
};

// The candidates of a srcset: each address, then its descriptors up to a comma outside
// parentheses. Gives the value with the moved addresses in place, or nothing when none moved.
template <typename Move>
std::optional<std::string> move_srcset(std::string_view value, Move&& move) {
  std::string out;
  bool moved = false;
  std::size_t i = 0;
  const std::size_t n = value.size();
  while (i < n) {
    std::size_t start = i;
    while (i < n && (is_space(value[i]) || value[i] == ',')) ++i;
    out.append(value.substr(start, i - start));
    if (i >= n) break;
    std::size_t url_at = i;
    while (i < n && !is_space(value[i])) ++i;
    std::size_t url_end = i;
    while (url_end > url_at && value[url_end - 1] == ',') --url_end;
    auto url = value.substr(url_at, url_end - url_at);
    if (auto relocated = move(url)) {
      out += *relocated;
      moved = true;
    } else {
      out.append(url);
    }
    out.append(value.substr(url_end, i - url_end));
    if (url_end < i) continue;  // commas after the address end the candidate
    std::size_t d = i;
    int depth = 0;
    while (d < n && (value[d] != ',' || depth > 0)) {
      if (value[d] == '(') ++depth;
      if (value[d] == ')' && depth > 0) --depth;
      ++d;
    }
    if (d < n) ++d;
    out.append(value.substr(i, d - i));
    i = d;
  }
  return moved ? std::optional(std::move(out)) : std::nullopt;
}

enum class AddressKind { file, file_or_folder, srcset };

// What a rendering's view does with the file an address names.
enum class Load {
  followed,  // nothing: a link is only followed by the reader
  picture,   // decodes it as a picture
  media,     // plays it, reading only as far as it needs
  other,     // reads it whole: a style sheet, a frame's document, a font, an object
};

struct LocalAddress {
  std::string_view element, attribute;
  AddressKind kind;
  Load load;
};

// Every attribute of HTML and SVG whose address a reader's browser follows or loads: links
// (which may lead to a folder), pictures, posters, media, frames, objects and stylesheets.
constexpr std::array kLocalAddresses{
    LocalAddress{"a", "href", AddressKind::file_or_folder, Load::followed},
    LocalAddress{"a", "xlink:href", AddressKind::file_or_folder, Load::followed},
    LocalAddress{"area", "href", AddressKind::file_or_folder, Load::followed},
    LocalAddress{"img", "src", AddressKind::file, Load::picture},
    LocalAddress{"img", "srcset", AddressKind::srcset, Load::picture},
    // A source with a srcset is a picture element's; one with a src, a player's.
    LocalAddress{"source", "srcset", AddressKind::srcset, Load::picture},
    LocalAddress{"source", "src", AddressKind::file, Load::media},
    LocalAddress{"video", "poster", AddressKind::file, Load::picture},
    LocalAddress{"video", "src", AddressKind::file, Load::media},
    LocalAddress{"audio", "src", AddressKind::file, Load::media},
    LocalAddress{"track", "src", AddressKind::file, Load::other},
    LocalAddress{"input", "src", AddressKind::file, Load::picture},
    LocalAddress{"embed", "src", AddressKind::file, Load::other},
    LocalAddress{"object", "data", AddressKind::file, Load::other},
    LocalAddress{"iframe", "src", AddressKind::file, Load::other},
    LocalAddress{"link", "href", AddressKind::file, Load::other},
    LocalAddress{"image", "href", AddressKind::file, Load::picture},
    LocalAddress{"image", "xlink:href", AddressKind::file, Load::picture},
    LocalAddress{"use", "href", AddressKind::file, Load::other},
    LocalAddress{"use", "xlink:href", AddressKind::file, Load::other},
    LocalAddress{"feimage", "href", AddressKind::file, Load::picture},
    LocalAddress{"feimage", "xlink:href", AddressKind::file, Load::picture},
};

// The style sheet (a style element's or attribute's) with each url() that `move` gives another
// written anew, quoted; nothing when none moved. `move` is told whether the address is a
// picture's: those of an @import and of an @font-face rule are a style sheet's and a font's.
template <typename Move>
std::optional<std::string> move_css_urls(std::string_view css, Move&& move) {
  std::string out;
  bool moved = false;
  std::size_t from = 0;
  const std::size_t n = css.size();
  auto name_character = [](char c) { return is_letter(c) || is_digit(c) || c == '-' || c == '_' || static_cast<unsigned char>(c) >= 0x80; };
  // Braces open so far; the depth inside an @font-face rule's block (0 outside one); whether an
  // @import or an @font-face rule has begun and not yet reached its end or its block.
  std::size_t depth = 0, font_face_depth = 0;
  bool importing = false, font_face_next = false;
  std::size_t i = 0;
  while (i < n) {
    char c = css[i];
    if (c == '@') {
      std::size_t k = i + 1;
      while (k < n && name_character(css[k])) ++k;
      auto rule = lowered(css.substr(i + 1, k - i - 1));
      importing = rule == "import";
      font_face_next = rule == "font-face";
      i = k;
      continue;
    }
    if (c == ';') importing = false;
    if (c == '{') {
      ++depth;
      if (font_face_next) font_face_depth = depth;
      font_face_next = importing = false;
    }
    if (c == '}') {
      if (depth == font_face_depth) font_face_depth = 0;
      if (depth > 0) --depth;
      importing = false;
    }
    // Strings and comments hold no url() of their own.
    if (c == '"' || c == '\'') {
      for (++i; i < n && css[i] != c; ++i)
        if (css[i] == '\\') ++i;
      ++i;
      continue;
    }
    if (css.substr(i, 2) == "/*") {
      auto close = css.find("*/", i + 2);
      i = close == std::string_view::npos ? n : close + 2;
      continue;
    }
    if (lowered(css.substr(i, 4)) != "url(" || (i > 0 && name_character(css[i - 1]))) {
      ++i;
      continue;
    }
    std::size_t open = i + 4;
    i = open;
    std::size_t start = open;
    while (start < n && is_space(css[start])) ++start;
    std::size_t url_at = start, url_end = start, token_end = start;
    if (start < n && (css[start] == '"' || css[start] == '\'')) {
      char quote = css[start];
      url_at = url_end = start + 1;
      while (url_end < n && css[url_end] != quote && css[url_end] != '\\') ++url_end;
      if (url_end >= n || css[url_end] != quote) continue;  // escapes are left as written
      token_end = url_end + 1;
    } else {
      while (url_end < n && css[url_end] != ')' && !is_space(css[url_end]) && css[url_end] != '\\' && css[url_end] != '"' &&
             css[url_end] != '\'' && css[url_end] != '(')
        ++url_end;
      token_end = url_end;
    }
    std::size_t close = token_end;
    while (close < n && is_space(css[close])) ++close;
    if (close >= n || css[close] != ')') continue;
    i = close + 1;
    auto replacement = move(css.substr(url_at, url_end - url_at), !importing && font_face_depth == 0);
    if (!replacement) continue;
    out.append(css.substr(from, start - from));
    out += '"';
    for (char r : *replacement) {
      if (r == '"' || r == '\\') out += '\\';
      out += r;
    }
    out += '"';
    from = token_end;
    moved = true;
  }
  if (!moved) return std::nullopt;
  out.append(css.substr(from));
  return out;
}

// A style sheet's url(), in a style element or attribute: a picture, or what an @import or an
// @font-face rule loads.
constexpr LocalAddress kStylePicture{"", "style", AddressKind::file, Load::picture};
constexpr LocalAddress kStyleResource{"", "style", AddressKind::file, Load::other};

// The body with each address of kLocalAddresses that `move` gives another (called with the
// address's row and one address: srcset candidates one by one) written anew, its quoting kept.
// With `honour_base`, a body that sets its own base address is left as it is.
template <typename Move>
std::string rewrite_addresses(std::string_view body, bool honour_base, Move&& move) {
  struct Edit {
    std::size_t at, end;  // the value with its quotes
    std::string text;
  };
  std::vector<Edit> edits;
  bool based = false;
  // An attribute's value written anew, in its own quotes (an unquoted one gets double quotes).
  auto edit_attribute = [&](const Attribute& a, const std::string& value) {
    char quote = a.quote ? a.quote : '"';
    std::string text(1, quote);
    append_attribute_value(text, value, quote);
    text += quote;
    std::size_t at = a.quote ? a.value_at - 1 : a.value_at;
    std::size_t end = a.quote ? a.value_end + 1 : a.value_end;
    edits.push_back({at, end, std::move(text)});
  };
  auto style = [&](std::string_view url, bool picture) { return move(picture ? kStylePicture : kStyleResource, url); };
  each_start_tag(body, [&](const Tag& tag) {
    if (tag.name == "base" && tag.attribute("href")) based = true;
    // A style element's sheet is its raw text, up to its end tag.
    if (tag.name == "style") {
      auto [sheet_end, _] = end_tag(body, tag.end, "style");
      if (auto moved = move_css_urls(body.substr(tag.end, sheet_end - tag.end), style)) edits.push_back({tag.end, sheet_end, *moved});
    }
    if (const auto* a = tag.attribute("style"); a && a->value_at != std::string_view::npos) {
      if (auto value = decode_attribute(body.substr(a->value_at, a->value_end - a->value_at)))
        if (auto moved = move_css_urls(*value, style)) edit_attribute(*a, *moved);
    }
    for (const auto& address : kLocalAddresses) {
      if (address.element != tag.name) continue;
      const auto* a = tag.attribute(address.attribute);
      if (!a || a->value_at == std::string_view::npos) continue;
      auto value = decode_attribute(body.substr(a->value_at, a->value_end - a->value_at));
      if (!value) continue;
      auto one = [&](std::string_view url) { return move(address, url); };
      std::optional<std::string> moved = address.kind == AddressKind::srcset ? move_srcset(*value, one) : one(*value);
      if (moved) edit_attribute(*a, *moved);
    }
  });
  if ((honour_base && based) || edits.empty()) return std::string(body);
  std::ranges::sort(edits, {}, &Edit::at);
  std::string out;
  out.reserve(body.size() + edits.size() * 16);
  std::size_t from = 0;
  for (const auto& edit : edits) {
    out.append(body.substr(from, edit.at - from));
    out += edit.text;
    from = edit.end;
  }
  out.append(body.substr(from));
  return out;
}

// The file a rendering's view would load for `written`, found from `folder` (none: no document,
// whose relative addresses lead nowhere): a relative or absolute path, or a file URL of this
// machine. Nothing for any other URL.
std::optional<std::string> local_file(std::string_view written, const std::optional<std::filesystem::path>& folder) {
  auto url = cleaned_address(written);
  url = url.substr(0, url.find_first_of("?#"));
  std::string path;
  if (has_scheme(url)) {
    if (lowered(url.substr(0, 5)) != "file:") return std::nullopt;
    path = url.substr(5);
    if (path.starts_with("//")) {
      auto slash = path.find('/', 2);
      auto host = lowered(path.substr(2, slash == std::string::npos ? std::string::npos : slash - 2));
      if (!host.empty() && host != "localhost") return std::nullopt;
      path = slash == std::string::npos ? "/" : path.substr(slash);
    }
    if (!path.starts_with('/')) path.insert(path.begin(), '/');
  } else if (url.starts_with("//") || url.starts_with("\\\\")) {
    return std::nullopt;  // another machine's
  } else {
    path = url;
    if (!path.starts_with('/') && !path.starts_with('\\') && !folder) return std::nullopt;
  }
  auto resolved = resolve_path(folder.value_or("/"), path);
  if (!resolved) return std::nullopt;
  return resolved->path;
}

// The largest image an export makes is 1,600 x 16,384 pixels (800 CSS px at twice the scale). A
// picture of more than twice its pixels has more than any page shows; its decoding alone would
// take over 200 MB and many seconds.
constexpr std::uint64_t kLargestImagePixels = (2 * std::uint64_t{kPngWidth}) * static_cast<std::uint64_t>(kMaxImageHeightPx);
constexpr std::uint64_t kMaxImagePixels = 2 * kLargestImagePixels;
// The most bytes a file the page reads whole may have: the largest image's pixels, four bytes
// each, as they are before any compression (100 MiB). A picture in a larger file holds more than
// a page shows, and the view reads every byte before the page counts as loaded: a file of 256 MB
// already held the load past its deadline on a busy machine.
constexpr std::uint64_t kMaxLoadedBytes = 4 * kLargestImagePixels;
// Bytes of a picture's head read for its size: every other kind's is in its first 32, a JPEG's
// comes after its metadata.
constexpr std::uint64_t kShortHeadBytes = 32;
constexpr std::uint64_t kImageHeadBytes = 256 * 1024;

// Whether the view could not load the file in time, or would find nothing in it to draw where it
// wants a picture.
bool unloadable(const std::string& path, Load load) {
  struct stat info {};
  // Missing: it fails at once as it is.
  if (::stat(path.c_str(), &info) != 0) return false;
  // A FIFO or a device would hold the load for good: never opened.
  if (!S_ISREG(info.st_mode)) return true;
  // Opened only as a regular file, which it may no longer be.
  auto opened = open_regular_file(path);
  if (!opened) return true;
  // A player reads a film as far as it needs; everything else is read whole.
  if (load != Load::media && static_cast<std::uint64_t>(opened->status.st_size) > kMaxLoadedBytes) return true;
  auto head = read_up_to(opened->descriptor.get(), kShortHeadBytes);
  if (!head) return false;
  // A file that begins as no picture the view decodes (a sparse file's zeros, a text) fails to
  // decode anyway; it need not be read first.
  if (load == Load::picture && !head_names_picture(*head)) return true;
  // Only a JPEG's size may lie further on.
  if (head->size() == kShortHeadBytes && (*head)[0] == 0xFF) {
    auto more = read_up_to(opened->descriptor.get(), kImageHeadBytes - kShortHeadBytes);
    if (more) head->insert(head->end(), more->begin(), more->end());
  }
  auto size = image_size_from_head(*head);
  return size && size->width * size->height > kMaxImagePixels;
}

}  // namespace

std::string unloadable_sources_as_missing(std::string_view body, const std::optional<std::string>& document_path) {
  std::optional<std::filesystem::path> folder;
  if (document_path && !document_path->empty()) {
    std::error_code ignored;
    folder = std::filesystem::absolute(*document_path, ignored).lexically_normal().parent_path();
  }
  // The document's own base address does not count: the rendering's page sets its own first.
  return rewrite_addresses(body, false, [&](const LocalAddress& address, std::string_view url) -> std::optional<std::string> {
    if (address.load == Load::followed) return std::nullopt;
    auto file = local_file(url, folder);
    if (!file || !unloadable(*file, address.load)) return std::nullopt;
    // An address that fails at once, as a missing file's does.
    return std::string(kUnloadableAddress);
  });
}

std::string relocate_local_addresses(std::string_view body, const std::string& document_path, const std::string& output_path) {
  Relocation relocation(document_path, output_path);
  if (relocation.same_folder()) return std::string(body);
  // The document's own base address decides where its sources lead, wherever it is read.
  return rewrite_addresses(body, true, [&](const LocalAddress& address, std::string_view url) {
    return relocation.relocate(url, address.kind == AddressKind::file_or_folder);
  });
}

}  // namespace quorlix::exporting
