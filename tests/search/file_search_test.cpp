#include <gtest/gtest.h>

#include "../support/sanitizer_scale.h"
#include "search_options.h"

#include "search/search.h"

namespace quorlix::search {
namespace {

using fileio::TextEncoding;

}  // namespace

// Matches named in failures by their fields rather than their bytes.
void PrintTo(const SearchMatch& m, std::ostream* os) {
  *os << "{" << m.start << "-" << m.end << " line " << m.line << " column " << m.column << " units " << m.len_utf16 << " breaks \""
      << m.line_breaks << "\"}";
}

namespace {

constexpr std::uint64_t kAll = ~std::uint64_t{0};

Bytes file_of(std::string_view text, TextEncoding encoding) {
  auto encoded = fileio::encode_text(text, encoding);
  EXPECT_TRUE(encoded.has_value());
  Bytes out(fileio::bom_bytes(encoding).begin(), fileio::bom_bytes(encoding).end());
  out.insert(out.end(), encoded->begin(), encoded->end());
  return out;
}

Bytes raw(std::string_view bytes) { return Bytes(bytes.begin(), bytes.end()); }

SearchResult search(const Bytes& content, std::string query, SearchOptions options, std::uint64_t start = 0, std::uint64_t max = kAll,
                    std::optional<TextPosition> resume = std::nullopt) {
  auto r = search_file_content(content, SearchRequest{std::move(query), options, start, max, resume});
  EXPECT_TRUE(r.has_value()) << r.error();
  return r ? std::move(*r) : SearchResult{};
}

// The expected match for a span of the UTF-8 text, in the file of `encoding`: offsets from the
// encoded prefix, positions counted character by character.
SearchMatch expected_match(std::string_view text, std::size_t start, std::size_t end, TextEncoding encoding) {
  auto offset = [&](std::size_t at) { return file_of(text.substr(0, at), encoding).size(); };
  SearchMatch m{offset(start), offset(end), 0, 0, 0};
  auto units = [](std::string_view s) {
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < s.size();) {
      auto b = static_cast<unsigned char>(s[i]);
      std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      n += len == 4 ? 2 : 1;
      i += len;
    }
    return n;
  };
  for (std::size_t i = 0; i < start; ++i)
    if (text[i] == '\n') ++m.line;
  std::size_t line_start = text.substr(0, start).rfind('\n');
  line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
  m.column = units(text.substr(line_start, start - line_start));
  m.len_utf16 = units(text.substr(start, end - start));
  // The breaks taken in, one run per break here (runs of one kind only join in longer texts).
  for (std::size_t i = start; i < end; ++i) {
    if (text[i] == '\n') {
      m.line_breaks += "0L";
    } else if (text[i] == '\r') {
      const bool crlf = i + 1 < text.size() && text[i + 1] == '\n';
      m.line_breaks += crlf ? "0C" : "0R";
      i += crlf ? 1 : 0;
    }
  }
  return m;
}

struct EncodedText {
  TextEncoding encoding;
  std::string text;
};

// Every encoding, with text it can hold; the no-BOM UTF-16 texts are long enough and ASCII
// enough to be detected.
std::vector<EncodedText> every_encoding(std::string_view text, std::string_view text_1252) {
  std::vector<EncodedText> out;
  for (TextEncoding e : fileio::kAllEncodings) out.push_back({e, std::string(e == TextEncoding::Windows1252 ? text_1252 : text)});
  return out;
}

TEST(SearchFile, EveryEncodingReportsTheSameMatches) {
  const std::string text =
      "one cat\ncafé cat\r\nx\xF0\x9F\x98\x80"
      "cat concatenate\n\nCAT é";
  const std::string text_1252 = "one cat\ncafé cat\r\nx€cat concatenate\n\nCAT é";
  struct Query {
    std::string query;
    SearchOptions options;
    std::vector<std::pair<std::string_view, int>> found;  // the matches: the k-th place of a text
  };
  const std::vector<Query> queries = {
      {"cat", kLiteral, {{"cat", 0}, {"cat", 1}, {"cat", 2}, {"cat", 3}}},
      {"cat", {false, false, false}, {{"cat", 0}, {"cat", 1}, {"cat", 2}, {"cat", 3}, {"CAT", 0}}},
      {"cat", {false, false, true}, {{"cat", 0}, {"cat", 1}, {"cat", 2}, {"CAT", 0}}},
      {"c.t\\b", kRegex, {{"cat", 0}, {"cat", 1}, {"cat", 2}}},
      {"é", {false, true, true}, {{"é", 1}}},
      {"\\r$", kRegex, {{"\r", 0}}},
      {"(?m)\\r$", kRegex, {{"\r", 0}}},
  };
  for (const auto& [encoding, t] : every_encoding(text, text_1252)) {
    const Bytes content = file_of(t, encoding);
    ASSERT_EQ(fileio::detect_encoding(content), encoding) << fileio::encoding_id(encoding);
    for (const auto& q : queries) {
      std::vector<SearchMatch> expected;
      for (auto [piece, k] : q.found) {
        std::size_t at = t.find(piece);
        for (int i = 0; i < k; ++i) at = t.find(piece, at + 1);
        expected.push_back(expected_match(t, at, at + piece.size(), encoding));
      }
      auto r = search(content, q.query, q.options);
      EXPECT_EQ(r.matches, expected) << fileio::encoding_id(encoding) << " " << q.query;
      EXPECT_FALSE(r.next_offset.has_value());
      EXPECT_FALSE(r.next_resume.has_value());
    }
  }
}

// A window of a large file holds its lines without their breaks; the page learns their kinds from the match.
TEST(SearchFile, MatchesNameTheLineBreaksTheyTakeIn) {
  const std::string text = "a1\r\nb2\r\nc3\nd4\re5\r\n";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a[\\s\\S]*e", "0,2C0L0R"},  // runs of one kind join
      {"b2\\r", "0C"},              // ends on the CR of a CRLF: takes in that CRLF
      {"\\nc", "0C"},               // begins on its LF: the same CRLF
      {"d4\\r", "0R"},
      {"3\\nd", "0L"},
      {"e5\\s+", "0C"},
      {"c3", ""},
  };
  for (const auto& [encoding, t] : every_encoding(text, text)) {
    const Bytes content = file_of(t, encoding);
    for (const auto& [query, breaks] : cases) {
      auto r = search(content, query, kRegex);
      ASSERT_EQ(r.matches.size(), 1u) << fileio::encoding_id(encoding) << " " << query;
      EXPECT_EQ(r.matches[0].line_breaks, breaks) << fileio::encoding_id(encoding) << " " << query;
    }
  }
}

TEST(SearchFile, Utf16OffsetsAreUnitsAndWindows1252IsOneBytePerCharacter) {
  auto le = search(file_of("xx\xF0\x9F\x98\x80yé", TextEncoding::Utf16Le), "\xF0\x9F\x98\x80yé", kLiteral);
  ASSERT_EQ(le.matches.size(), 1u);
  EXPECT_EQ(le.matches[0], (SearchMatch{6, 14, 0, 2, 4}));
  auto w = search(raw("caf\xE9 \xE9t\xE9"), "é", kLiteral);
  ASSERT_EQ(w.matches.size(), 3u);
  EXPECT_EQ(w.matches[0], (SearchMatch{3, 4, 0, 3, 1}));
  for (const auto& m : w.matches) EXPECT_EQ(m.end - m.start, m.len_utf16);
}

const std::string kUtf8Prefix = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\n";

TEST(SearchFile, ByteSearchEdges) {
  struct Case {
    std::string_view name;
    std::string content, query;
    SearchOptions options;
    std::uint64_t start;
    std::vector<SearchMatch> matches;
  } cases[] = {
      {"BOM not counted", "\xEF\xBB\xBFxab", "ab", kLiteral, 0, {{4, 6, 0, 1, 2}}},
      {"start inside the BOM",
       "\xEF\xBB\xBF"
       "abab",
       "ab",
       kLiteral,
       1,
       {{3, 5, 0, 0, 2}, {5, 7, 0, 2, 2}}},
      {"outside the BMP shifts the column",
       "\xF0\x9F\x98\x80"
       "a",
       "a",
       kLiteral,
       0,
       {{4, 5, 0, 2, 1}}},
      // A few stray bytes in text that is mostly UTF-8 leave it UTF-8 (the prefix of é's).
      {"stray 80 adds nothing",
       kUtf8Prefix + "x\x80"
                     "a\n\x80"
                     "a",
       "a",
       kLiteral,
       0,
       {{19, 20, 1, 1, 1}, {22, 23, 2, 0, 1}}},
      {"stray FF adds two",
       kUtf8Prefix + "\xFF"
                     "a",
       "a",
       kLiteral,
       0,
       {{18, 19, 1, 2, 1}}},
      {"stray bytes match nothing",
       kUtf8Prefix + "a\xFF"
                     "b",
       "a.?.?b|a\\W*b",
       kRegex,
       0,
       {}},
      {"stray bytes split words",
       kUtf8Prefix + "a\xFF"
                     "b",
       "b",
       {false, true, true},
       0,
       {{19, 20, 1, 3, 1}}},
      {"start past the end", "abc", "c", kLiteral, 99, {}},
      {"start mid-file keeps line count", "a\nb\na", "a", kLiteral, 1, {{4, 5, 2, 0, 1}}},
      {"caret at each line start, the first after the BOM",
       "\xEF\xBB\xBF"
       "aa\naa",
       "^a",
       kRegex,
       0,
       {{3, 4, 0, 0, 1}, {6, 7, 1, 0, 1}}},
      {"empty match at the end", "ab", "$", kRegex, 0, {{2, 2, 0, 2, 0}}},
  };
  for (const auto& c : cases) {
    auto r = search(raw(c.content), c.query, c.options, c.start);
    EXPECT_EQ(r.matches, c.matches) << c.name;
  }
}

TEST(SearchFile, PagesContinueWithoutCountingAgain) {
  const Bytes content = raw("cat\ncat\nxx cat");
  auto full = search(content, "cat", kLiteral);
  ASSERT_EQ(full.matches.size(), 3u);
  auto first = search(content, "cat", kLiteral, 0, 2);
  ASSERT_EQ(first.matches.size(), 2u);
  EXPECT_EQ(first.next_offset, 11u);
  EXPECT_EQ(first.next_resume, (TextPosition{2, 3}));
  // A made-up resume shows that positions continue from it rather than from the file's start.
  auto next = search(content, "cat", kLiteral, *first.next_offset, 2, TextPosition{40, 9});
  ASSERT_EQ(next.matches.size(), 1u);
  EXPECT_EQ(next.matches[0], (SearchMatch{11, 14, 40, 9, 3}));
  auto zero = search(content, "cat", kLiteral, 0, 0);
  EXPECT_EQ(zero.matches.size(), 1u);
  EXPECT_EQ(zero.next_offset, 4u);
}

std::vector<SearchMatch> paged(const Bytes& content, const std::string& query, SearchOptions options, std::uint64_t page,
                               bool with_resume) {
  std::vector<SearchMatch> out;
  std::uint64_t start = 0;
  std::optional<TextPosition> resume;
  for (int guard = 0; guard < 100000; ++guard) {
    auto r = search(content, query, options, start, page, with_resume ? resume : std::nullopt);
    EXPECT_LE(r.matches.size(), std::max<std::uint64_t>(page, 1));
    out.insert(out.end(), r.matches.begin(), r.matches.end());
    if (!r.next_offset) return out;
    EXPECT_TRUE(r.next_resume.has_value());
    start = *r.next_offset;
    resume = r.next_resume;
  }
  ADD_FAILURE() << "paging did not end";
  return out;
}

TEST(SearchFile, PagingEqualsOneSearch) {
  // Every page decodes the rest of a UTF-16 or Windows-1252 file afresh, and pages of one match
  // come for every match: a sanitizer build's 210 lines still give every query more matches than
  // the largest page (a line has one whole-word CAT and one b after an a), and every query the
  // main build pages one match at a time still goes that way.
  const int lines = test_support::full_or_sanitized(300, 210);
  std::string text;
  for (int i = 0; i < lines; ++i)
    text += "line " + std::to_string(i) +
            " a\xC3\xA9"
            "b cat\xF0\x9F\x98\x80 aab\n" +
            (i % 7 ? "" : "\n");
  std::string text_1252 = text;
  for (std::size_t at; (at = text_1252.find("\xF0\x9F\x98\x80")) != std::string::npos;) text_1252.replace(at, 4, "€");
  const std::vector<std::pair<std::string, SearchOptions>> queries = {
      {"a", kLiteral}, {"a*", kRegex}, {"", kRegex}, {"(?<=a)b", kRegex}, {"\\b", kRegex}, {"CAT", {false, false, true}}, {"^|$", kRegex},
  };
  for (const auto& [encoding, t] : every_encoding(text, text_1252)) {
    const Bytes content = file_of(t, encoding);
    for (const auto& [query, options] : queries) {
      if (query.empty()) continue;  // an empty query finds nothing at all
      auto single = search(content, query, options);
      ASSERT_FALSE(single.matches.empty()) << query;
      for (std::uint64_t page : {1u, 7u, 200u}) {
        if (page == 1 && single.matches.size() > 1500) continue;
        EXPECT_EQ(paged(content, query, options, page, true), single.matches)
            << fileio::encoding_id(encoding) << " " << query << " by " << page;
      }
      EXPECT_EQ(paged(content, query, options, 200, false), single.matches) << fileio::encoding_id(encoding) << " " << query << " fresh";
    }
  }
}

// A UTF-16 file without line feeds is cut every 4 MiB; `unit_at_cut` goes into the unit that ends
// there and `unit_after` into the next one.
Bytes utf16_without_line_feeds(std::uint16_t unit_at_cut, std::uint16_t unit_after) {
  constexpr std::size_t kUnits = (9u << 20) / 2;
  constexpr std::size_t kCut = 2 + (4u << 20);  // the BOM, then 4 MiB
  Bytes b(2 + 2 * kUnits);
  b[0] = 0xFF;
  b[1] = 0xFE;
  for (std::size_t i = 2; i < b.size(); i += 2) {
    b[i] = 'z';
    b[i + 1] = 0;
  }
  auto put = [&](std::size_t at, std::uint16_t u) {
    b[at] = static_cast<std::uint8_t>(u & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>(u >> 8);
  };
  put(kCut - 2, unit_at_cut);
  put(kCut, unit_after);
  return b;
}

TEST(SearchFile, Utf16WindowCutNeverSplitsASurrogatePair) {
  constexpr std::uint64_t kCut = 2 + (4u << 20);
  auto pair = search(utf16_without_line_feeds(0xD83D, 0xDE00), "\xF0\x9F\x98\x80", kLiteral);
  ASSERT_EQ(pair.matches.size(), 1u);
  EXPECT_EQ(pair.matches[0], (SearchMatch{kCut - 2, kCut + 2, 0, (kCut - 4) / 2, 2}));
  // Two ordinary characters either side of the cut are in different windows.
  auto split = search(utf16_without_line_feeds('a', 'b'), "ab", kLiteral);
  EXPECT_TRUE(split.matches.empty());
  auto each = search(utf16_without_line_feeds('a', 'b'), "[ab]", kRegex);
  ASSERT_EQ(each.matches.size(), 2u);
  EXPECT_EQ(each.matches[1], (SearchMatch{kCut, kCut + 2, 0, (kCut - 2) / 2, 1}));
}

TEST(SearchFile, EmptyQueryFindsNothing) {
  auto empty = search(raw("abc"), "", kRegex);
  EXPECT_TRUE(empty.matches.empty());
  EXPECT_FALSE(empty.next_offset.has_value());
}

TEST(SearchFile, Utf16StartOffsetIsMovedToAUnit) {
  const Bytes content = file_of("abab", TextEncoding::Utf16Le);
  auto r = search(content, "ab", kLiteral, 7);
  ASSERT_EQ(r.matches.size(), 1u);
  EXPECT_EQ(r.matches[0], (SearchMatch{6, 10, 0, 2, 2}));
}

}  // namespace
}  // namespace quorlix::search
