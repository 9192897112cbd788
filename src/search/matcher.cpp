#include "search/matcher.h"

#include "search/detail/pcre2_matcher.h"

namespace quorlix::search {

namespace {
constexpr std::string_view kSpecialChars = "\\.+*?()|[]{}^$#&-~";

bool is_name_char(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }
}  // namespace

std::string build_search_pattern(std::string_view query, bool is_regex, bool whole_word) {
  std::string body;
  if (is_regex) {
    body = query;
  } else {
    body.reserve(query.size() * 2);
    for (char c : query) {
      if (kSpecialChars.find(c) != std::string_view::npos) body += '\\';
      body += c;
    }
  }
  if (!whole_word) return body;
  return "\\b(?:" + body + ")\\b";
}

Result<std::unique_ptr<Matcher>> compile_matcher(std::string_view query, const SearchOptions& options, Anchors anchors) {
  // Plain literals go through the engine too: its JIT scans for a pair of the literal's bytes
  // with SIMD, faster than a generic byte search on ordinary text.
  return detail::compile_pcre2(build_search_pattern(query, options.is_regex, options.whole_word), options.case_sensitive, anchors);
}

std::size_t next_char_start(std::string_view subject, std::size_t pos) {
  // A CRLF is one line break: no line starts or ends between its halves.
  if (subject[pos] == '\r' && pos + 1 < subject.size() && subject[pos + 1] == '\n') return pos + 2;
  const auto b = static_cast<unsigned char>(subject[pos]);
  const std::size_t len = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xC2 && b <= 0xDF ? 2 : 1;
  // A stray byte, or a lead byte whose sequence is cut short, is one character of its own.
  if (pos + len > subject.size()) return pos + 1;
  for (std::size_t i = 1; i < len; ++i)
    if (!is_continuation(static_cast<unsigned char>(subject[pos + i]))) return pos + 1;
  return pos + len;
}

void expand_template(const Matcher& matcher, std::string_view subject, std::string_view tmpl, std::string& out) {
  auto insert_group = [&](std::string_view name) {
    std::optional<std::size_t> number;
    bool numeric = !name.empty() && name.find_first_not_of("0123456789") == std::string_view::npos;
    if (numeric) {
      std::size_t n = 0;
      for (char c : name) {
        n = n * 10 + static_cast<std::size_t>(c - '0');
        if (n > 0xFFFF) return;  // no pattern has that many groups
      }
      number = n;
    } else {
      number = matcher.group_number(name);
    }
    if (!number) return;
    if (auto g = matcher.group(*number)) out.append(subject.substr(g->start, g->end - g->start));
  };

  std::size_t i = 0;
  while (i < tmpl.size()) {
    std::size_t special = tmpl.find_first_of("$\\", i);
    if (special == std::string_view::npos) {
      out.append(tmpl.substr(i));
      return;
    }
    out.append(tmpl.substr(i, special - i));
    i = special + 1;
    if (tmpl[special] == '\\') {
      // \n, \r, \t and \\ as the editor's own replace reads them; any other backslash is text.
      const char e = i < tmpl.size() ? tmpl[i] : '\0';
      const char put = e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e == '\\' ? '\\' : '\0';
      out += put == '\0' ? '\\' : put;
      if (put != '\0') ++i;
      continue;
    }
    if (i < tmpl.size() && tmpl[i] == '$') {
      out += '$';
      ++i;
    } else if (i < tmpl.size() && tmpl[i] == '{') {
      std::size_t close = tmpl.find('}', i + 1);
      if (close == std::string_view::npos || close == i + 1) {
        out += '$';
        continue;
      }
      insert_group(tmpl.substr(i + 1, close - i - 1));
      i = close + 1;
    } else {
      std::size_t j = i;
      while (j < tmpl.size() && is_name_char(tmpl[j])) ++j;
      if (j == i) {
        out += '$';
        continue;
      }
      insert_group(tmpl.substr(i, j - i));
      i = j;
    }
  }
}

}  // namespace quorlix::search
