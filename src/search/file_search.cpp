#include <algorithm>

#include "search/search.h"

namespace quorlix::search {

namespace {
using fileio::ByteView;
using fileio::TextEncoding;

// Decoded windows: at least this much of the file each, so that a window usually ends at a
// line start found in the next few MiB; at most twice as much, so memory stays bounded for a
// file without line feeds.
constexpr std::uint64_t kWindowMin = 0x400000;
constexpr std::uint64_t kWindowMax = 0x800000;
// Raw bytes before a window that are decoded as context only, so that \b, lookbehind and ^ at
// the window's start see the text before it, as they do in the byte search.
constexpr std::uint64_t kWindowContext = 256;

// Collects one page of matches and the continuation, and moves the position along the text.
class Page {
 public:
  Page(std::uint64_t max_matches, TextPosition start) : max_(std::max<std::uint64_t>(max_matches, 1)), pos_(start) {}

  // Moves the position over `gap` (the text before the match) and records the match, or holds
  // it back as the continuation once the page is full.
  Step take(std::string_view gap, std::string_view match_text, std::uint64_t start, std::uint64_t end) {
    advance_line_column(pos_, gap);
    if (result_.matches.size() >= max_) {
      result_.next_offset = start;
      result_.next_resume = pos_;
      return Step::Stop;
    }
    result_.matches.push_back({start, end, pos_.line, pos_.column, utf16_units(match_text)});
    advance_line_column(pos_, match_text);
    return Step::Continue;
  }

  void pass_over(std::string_view text) { advance_line_column(pos_, text); }
  [[nodiscard]] bool full() const { return result_.next_offset.has_value(); }
  SearchResult take_result() { return std::move(result_); }

 private:
  std::uint64_t max_;
  TextPosition pos_;
  SearchResult result_;
};

Result<SearchResult> search_bytes(Matcher& matcher, ByteView content, std::uint64_t bom, const SearchRequest& req) {
  const std::uint64_t len = content.size;
  const std::uint64_t s = std::min(std::max(req.start_offset, bom), len);
  // The subject starts after the BOM, not at `s`, so assertions at `s` see the text before it
  // and a resumed page finds exactly what a single search would.
  const std::string_view subject = content.sub(bom, len).chars();
  TextPosition start_pos;
  if (req.resume) {
    start_pos = *req.resume;
  } else {
    advance_line_column(start_pos, subject.substr(0, s - bom));
  }
  Page page(req.max_matches, start_pos);
  std::size_t prev = s - bom;
  auto done = for_each_match(matcher, subject, s - bom, SubjectEnd::EndOfText, [&](Span m) {
    Step step = page.take(subject.substr(prev, m.start - prev), subject.substr(m.start, m.end - m.start), bom + m.start, bom + m.end);
    prev = m.end;
    return step;
  });
  if (!done) return std::unexpected(std::move(done).error());
  return page.take_result();
}

bool is_utf16(TextEncoding e) { return e != TextEncoding::Windows1252; }

std::uint16_t unit_at(ByteView content, std::uint64_t at, fileio::LineUnit unit) {
  std::uint16_t a = content[at], b = content[at + 1];
  return unit == fileio::LineUnit::Utf16Le ? static_cast<std::uint16_t>(a | (b << 8)) : static_cast<std::uint16_t>((a << 8) | b);
}

// The end of the window that starts at `s`.
std::uint64_t window_end(ByteView content, std::uint64_t s, TextEncoding encoding) {
  const std::uint64_t len = content.size;
  if (s + kWindowMin >= len) return len;
  fileio::LineCursor cursor{content, s + kWindowMin, std::min(len, s + kWindowMax), fileio::line_unit(encoding)};
  if (auto line_start = fileio::next_line_start(cursor)) return *line_start;
  if (len <= s + kWindowMax) return len;
  std::uint64_t e = s + kWindowMin;
  if (is_utf16(encoding)) {
    std::uint16_t last = unit_at(content, e - 2, fileio::line_unit(encoding));
    if (last >= 0xD800 && last <= 0xDBFF) e -= 2;  // keep the surrogate pair whole
  }
  return e;
}

// The editor position of `s` counted from the text's start: line feeds in [bom, s), and the
// units from the last line start to `s`.
TextPosition position_of_offset(ByteView content, std::uint64_t bom, std::uint64_t s, TextEncoding encoding) {
  fileio::LineCursor cursor{content, bom, s, fileio::line_unit(encoding)};
  TextPosition pos;
  std::uint64_t line_start = bom;
  while (auto next = fileio::next_line_start(cursor)) {
    ++pos.line;
    line_start = *next;
  }
  pos.column = (s - line_start) / (is_utf16(encoding) ? 2 : 1);
  return pos;
}

Result<SearchResult> search_decoded(Matcher& matcher, ByteView content, TextEncoding encoding, std::uint64_t bom,
                                    const SearchRequest& req) {
  const std::uint64_t len = content.size;
  const std::uint64_t width = is_utf16(encoding) ? 2 : 1;
  std::uint64_t s = std::min(std::max(req.start_offset, bom), len);
  if ((s - bom) % width != 0) --s;
  Page page(req.max_matches, req.resume ? *req.resume : position_of_offset(content, bom, s, encoding));

  // An empty match can sit at the very end of the file, so a search that starts there still
  // looks once, at an empty window.
  for (bool first = true; (first || s < len) && !page.full(); first = false) {
    const std::uint64_t e = window_end(content, s, encoding);
    std::uint64_t context_start = s - std::min(s - bom, kWindowContext);
    std::string text = fileio::decode_text(content.sub(context_start, s), encoding);
    const std::size_t from = text.size();
    text += fileio::decode_text(content.sub(s, e), encoding);
    const std::string_view window(text);

    std::size_t prev = from;
    std::uint64_t units_before_prev = 0;  // UTF-16 units of the window's text before `prev`
    auto offset_of = [&](std::uint64_t units) { return std::min(len, s + units * width); };
    auto done = for_each_match(matcher, window, from, e == len ? SubjectEnd::EndOfText : SubjectEnd::Cut, [&](Span m) {
      std::string_view gap = window.substr(prev, m.start - prev);
      std::string_view match_text = window.substr(m.start, m.end - m.start);
      std::uint64_t start_units = units_before_prev + utf16_units(gap);
      std::uint64_t end_units = start_units + utf16_units(match_text);
      Step step = page.take(gap, match_text, offset_of(start_units), offset_of(end_units));
      prev = m.end;
      units_before_prev = end_units;
      return step;
    });
    if (!done) return std::unexpected(std::move(done).error());
    if (!page.full()) page.pass_over(window.substr(prev));
    s = e;
  }
  return page.take_result();
}
}  // namespace

Result<SearchResult> search_with(Matcher& matcher, ByteView content, const SearchRequest& request) {
  const TextEncoding encoding = fileio::detect_encoding(content);
  const std::uint64_t bom = fileio::bom_len(encoding, content.size);
  if (encoding == TextEncoding::Utf8 || encoding == TextEncoding::Utf8Bom) return search_bytes(matcher, content, bom, request);
  return search_decoded(matcher, content, encoding, bom, request);
}

Result<SearchResult> search_file_content(ByteView content, const SearchRequest& request) {
  if (request.query.empty()) return SearchResult{};
  auto matcher = compile_matcher(request.query, request.options);
  if (!matcher) return std::unexpected(std::move(matcher).error());
  return search_with(**matcher, content, request);
}

}  // namespace quorlix::search
