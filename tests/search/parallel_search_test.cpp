// A file searched in pieces on several threads against the single-thread search: the same
// matches in the same order, the same continuation and resume position, page after page, with
// piece and window boundaries everywhere, for literals and regular expressions, in UTF-8, UTF-16
// and Windows-1252; and a file truncated under the pieces.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <random>

#include "../support/sanitizer_scale.h"
#include "core/descriptor.h"
#include "fileio/mapped_file.h"
#include "fileio/scan.h"
#include "search/detail/parallel_search.h"
#include "search/detail/pcre2_matcher.h"

namespace quorlix::search {
namespace {

using detail::PieceOptions;
constexpr PieceOptions kSingle{1u << 20, std::numeric_limits<std::uint64_t>::max(), 1};

// The single search with decoded windows of `window` bytes, to compare pieces of that size with.
constexpr PieceOptions single_with_windows(std::uint64_t window) {
  return {1u << 20, std::numeric_limits<std::uint64_t>::max(), 1, window};
}

// Every page of a search from `start`, each asked for where the previous one stopped.
std::vector<SearchResult> all_pages(std::string_view text, const std::string& query, SearchOptions options, std::uint64_t max,
                                    std::uint64_t start, const PieceOptions& pieces, int max_pages = 100'000) {
  auto matcher = compile_matcher(query, options);
  EXPECT_TRUE(matcher) << query;
  std::vector<SearchResult> pages;
  SearchRequest request{query, options, start, max, std::nullopt};
  for (int n = 0; n < max_pages; ++n) {
    auto page = detail::search_in_pieces(**matcher, fileio::ByteView(text), request, pieces);
    EXPECT_TRUE(page) << (page ? "" : page.error());
    if (!page) break;
    pages.push_back(*page);
    if (!page->next_offset) break;
    request.start_offset = *page->next_offset;
    request.resume = page->next_resume;
  }
  return pages;
}

// The text in a file of its own, open for reading: the pieces a worker reads through a descriptor.
struct TextFile {
  explicit TextFile(std::string_view text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
  }
  ~TextFile() {
    if (fd >= 0) ::close(fd);
    std::filesystem::remove(path);
  }
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  const std::string path =
      (std::filesystem::temp_directory_path() / ("quorlix-read-pieces-" + std::to_string(::getpid()) + ".txt")).string();
  int fd = -1;
};

PieceOptions reading(PieceOptions options, int fd) {
  options.read_fd = fd;
  return options;
}

void expect_same_pages(const std::vector<SearchResult>& a, const std::vector<SearchResult>& b, const std::string& what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (std::size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(a[i].matches, b[i].matches) << what << " page " << i;
    ASSERT_EQ(a[i].next_offset, b[i].next_offset) << what << " page " << i;
    ASSERT_EQ(a[i].next_resume, b[i].next_resume) << what << " page " << i;
  }
}

// Text of pieces that make matches overlap, run over lines, and meet multi-byte and case-folded
// characters (the Kelvin sign folds to k in three bytes), stray bytes and cut characters, also
// right at a line's start.
std::string random_text(std::mt19937& rng, std::size_t size) {
  static const char* kParts[] = {"a",          "aa",        "ab",       "b",
                                 " ",          "\n",        "\r\n",     "\xC3\xA9",
                                 "\xC3\x9F",   "K",         "k",        "\xE2\x84\xAA",
                                 "ss",         "word",      ".",        "\xF0\x9F\x98\x80",
                                 "\xFF",       "\n\x80x",   "\xE2\x84", "\n\xED\xA0\x80",
                                 "\n\xC0\xAF", "\n\xC3\xA9"};
  std::string text;
  text.reserve(size + 4);  // the tests' megabytes grow in place, not copied at every doubling
  while (text.size() < size) text += kParts[rng() % std::size(kParts)];
  return text;
}

// The text as UTF-16 with a byte order mark, with now and then a surrogate left unpaired.
std::string utf16_file(std::mt19937& rng, const std::string& utf8, bool little) {
  std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
  auto unit = [&](std::uint16_t u) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += little ? lo : hi;
    out += little ? hi : lo;
  };
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (b >= 0x80 && b < 0xC0) {  // a stray byte: an unpaired surrogate in its place
      unit(rng() % 2 ? 0xD800 : 0xDC00);
      ++i;
      continue;
    }
    char32_t cp = len == 1 ? b : b & (0x3F >> (len - 1));
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += len;
    if (cp >= 0x10000) {
      unit(static_cast<std::uint16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      unit(static_cast<std::uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      unit(static_cast<std::uint16_t>(cp));
    }
  }
  return out;
}

// Windows-1252 text: é, €, ß, ÿ and the Kelvin sign's nearest neighbour K among ASCII pieces.
std::string windows1252_file(std::mt19937& rng, std::size_t size) {
  static const char* kParts[] = {"a",    "aa", "ab", "b",  " ",    "\n", "\r\n", "\xE9",     "\x80",
                                 "\xDF", "K",  "k",  "ss", "word", ".",  "\xFF", "\xC9t\xE9"};
  std::string text;
  text.reserve(size + 3);
  while (text.size() < size) text += kParts[rng() % std::size(kParts)];
  return text;
}

struct Query {
  std::string text;
  SearchOptions options;
};

const Query kQueries[] = {
    {"aa", {false, true, false}},
    {"ab", {false, true, false}},
    {"a", {false, true, false}},
    {"k", {false, false, false}},
    {"SS", {false, false, false}},
    {"aa", {false, false, true}},
    {"a\nb", {false, true, false}},
    {"\xC3\xA9", {false, false, true}},
    {"word", {false, false, true}},
    {"\xF0\x9F\x98\x80", {false, true, false}},
    {"absent", {false, true, false}},
    // Regular expressions that keep to one line, searched in pieces: assertions at the cuts,
    // empty matches, case folding and whole words.
    {"^a", {true, true, false}},
    {"a$", {true, true, false}},
    {"\\baa\\b", {true, false, false}},
    {"(?<=a)b", {true, true, false}},
    {"x*", {true, true, false}},
    {"(?=k)|a", {true, false, false}},
    {"(?m)^a", {true, true, false}},
    {"(?m)b?$", {true, true, false}},
    {"(?m)^", {true, true, false}},
    {"\\w+", {true, true, false}},
    {"k\\w*", {true, false, true}},
    {"\\B|a", {true, true, false}},
    {"(?<![ab])b+", {true, true, false}},
    {"a(?=\\r?$)", {true, true, false}},
    {"[a-z\xC3\xA9]+", {true, false, false}},
    {"(?i)\\bSS\\b", {true, true, false}},
    {".(?!.)", {true, true, false}},
    {"\\Aa|(?m)b$", {true, true, false}},
    // Regular expressions that may reach past a line keep the single search; the same answers all the same.
    {"a\\s+b", {true, true, false}},
    {"[^a]+", {true, true, false}},
    {"(?s)b.a", {true, true, false}},
    {"\\Ga", {true, true, false}},
    {"a\\Kb", {true, true, false}},
    {"[\\t-\\r]b", {true, true, false}},
    {"b\\z", {true, true, false}},
};

TEST(SearchInPieces, EqualsTheSingleSearchPageByPage) {
  std::mt19937 rng(21);
  int compared = 0;
  int utf8_rounds = 0;
  // Rounds 0 and 1 search from the start and from a random offset, without and with a BOM: a
  // sanitizer build runs those two, and the later ones' more random text is the main build's.
  const int rounds = test_support::full_or_sanitized(4, 2);
  // Every page starts its threads anew, and a page of one match comes for every match, so the
  // pages grow with the text. A sanitizer build's texts of 400 to 700 bytes still make more pieces
  // of 64 bytes than five threads, and many more pieces of 2 and 7 than the threads run ahead.
  const std::size_t least = test_support::full_or_sanitized<std::size_t>(600, 400);
  const std::size_t spread = test_support::full_or_sanitized<std::size_t>(900, 300);
  for (int round = 0; round < rounds; ++round) {
    std::string text = random_text(rng, least + rng() % spread);
    if (round == 1) text = "\xEF\xBB\xBF" + text;  // a BOM before the text
    const TextFile file(text);
    // Literal pieces are read through the file only in UTF-8 text (the random text without a BOM
    // may read as Windows-1252).
    const auto encoding = fileio::detect_encoding(fileio::ByteView(text));
    const bool utf8 = encoding == fileio::TextEncoding::Utf8 || encoding == fileio::TextEncoding::Utf8Bom;
    if (utf8) ++utf8_rounds;
    for (const Query& q : kQueries) {
      for (const std::uint64_t max : {1ull, 3ull, 1000ull}) {
        const std::uint64_t start = round % 2 ? rng() % text.size() : 0;
        const auto expected = all_pages(text, q.text, q.options, max, start, kSingle);
        for (const std::uint64_t piece : {2ull, 7ull, 64ull}) {
          for (const unsigned threads : {2u, 5u}) {
            // Pieces read from the map, and literal pieces read through the file.
            for (const bool read : {false, true}) {
              if (read && !utf8) continue;
              const auto got =
                  all_pages(text, q.text, q.options, max, start, reading(PieceOptions{piece, 1, threads}, read ? file.fd : -1));
              expect_same_pages(got, expected,
                                "query " + q.text + " max " + std::to_string(max) + " piece " + std::to_string(piece) + " threads " +
                                    std::to_string(threads) + " round " + std::to_string(round) + (read ? " read" : ""));
              ++compared;
            }
          }
        }
      }
    }
  }
  EXPECT_GE(utf8_rounds, 1);  // the round with a BOM
  EXPECT_EQ(compared, (rounds + utf8_rounds) * static_cast<int>(std::size(kQueries)) * 3 * 3 * 2);
}

// UTF-16 (both byte orders) and Windows-1252 files: the pieces are the decoded windows, shrunk
// here to a few characters each, so that window cuts fall everywhere; the single search decodes
// the same windows.
TEST(SearchInPieces, DecodedWindowsEqualTheSingleSearch) {
  std::mt19937 rng(1252);
  struct File {
    std::string name;
    std::string bytes;
    fileio::TextEncoding encoding;
  };
  std::vector<File> files;
  // Every page of a search starts its threads anew, and there is a page per match: a sanitizer
  // build makes its UTF-16 texts half as long, which at two bytes a character still span a few
  // of the largest windows (up to twice 100 bytes), and its Windows-1252 texts 300 to 600 bytes,
  // a few of those windows too and many more of the smallest than five threads.
  const std::size_t utf16_size = test_support::full_or_sanitized<std::size_t>(400, 200);
  const std::size_t single_byte_size = test_support::full_or_sanitized<std::size_t>(400, 300);
  for (int round = 0; round < 2; ++round) {
    files.push_back({"utf-16le", utf16_file(rng, random_text(rng, utf16_size + rng() % utf16_size), true), fileio::TextEncoding::Utf16Le});
    files.push_back({"utf-16be", utf16_file(rng, random_text(rng, utf16_size + rng() % utf16_size), false), fileio::TextEncoding::Utf16Be});
    files.push_back(
        {"windows-1252", windows1252_file(rng, single_byte_size + rng() % single_byte_size), fileio::TextEncoding::Windows1252});
  }
  int compared = 0;
  for (std::size_t f = 0; f < files.size(); ++f) {
    const File& file = files[f];
    ASSERT_EQ(fileio::detect_encoding(fileio::ByteView(file.bytes)), file.encoding) << file.name;
    for (const Query& q : kQueries) {
      for (const std::uint64_t max : {1ull, 1000ull}) {
        // A start inside a UTF-16 unit is moved back to the unit.
        const std::uint64_t start = f >= 3 ? rng() % file.bytes.size() : 0;
        for (const std::uint64_t window : {16ull, 23ull, 100ull}) {
          const auto expected = all_pages(file.bytes, q.text, q.options, max, start, single_with_windows(window));
          for (const unsigned threads : {2u, 5u}) {
            const auto got = all_pages(file.bytes, q.text, q.options, max, start, PieceOptions{1u << 20, 1, threads, window});
            expect_same_pages(got, expected,
                              file.name + " query " + q.text + " max " + std::to_string(max) + " window " + std::to_string(window) +
                                  " threads " + std::to_string(threads));
            ++compared;
          }
        }
      }
    }
  }
  EXPECT_EQ(compared, 6 * static_cast<int>(std::size(kQueries)) * 2 * 3 * 2);
}

// Which regular expressions are searched in pieces: those whose attempts cannot read past a line
// feed. A wrong "true" would give wrong matches at the cuts, so every way of reaching a line feed
// is refused.
TEST(SearchInPieces, PatternsThatKeepToOneLine) {
  struct Case {
    std::string_view pattern;
    bool stays;
  } cases[] = {
      {"abc", true},
      {"a.b", true},
      {"\\bword\\b", true},
      {"(?i)\\b(?:k\\w*)\\b", true},
      {"^a|b$", true},
      {"(?m)^a$", true},
      {"(?<=x)y(?!z)", true},
      {"(?<name>a)(?P=name)", true},
      {"[a-z0-9_]+", true},
      {"[ -~]", true},
      {"[[:alpha:]]", true},
      {"\\p{L}+\\pN", true},
      {"\\d\\w\\S\\h\\V\\N", true},
      {"a{2,3}?", true},
      {"(?:a|b)*+", true},
      {"\\Qa.b\\E", true},
      {"(?#note)a", true},
      {"[\\t\\r]", true},
      {"\\.\\[", true},
      {"[]a]", true},
      // A line feed reached directly, through a class, a range, a property or an option.
      {"a\nb", false},
      {"a\\nb", false},
      {"\\x0a", false},
      {"\\x{a}", false},
      {"\\012", false},
      {"\\cJ", false},
      {"\\N{U+000A}", false},
      {"\\o{12}", false},
      {"\\s", false},
      {"\\v", false},
      {"\\R", false},
      {"\\X", false},
      {"\\W", false},
      {"\\D", false},
      {"\\H", false},
      {"[^a]", false},
      {"[\\s]", false},
      {"[\\t-\\r]", false},
      {"[\\x00-z]", false},
      {"[[:space:]]", false},
      {"[[:^alpha:]]", false},
      {"[[:cntrl:]]", false},
      {"\\p{Cc}", false},
      {"\\P{L}", false},
      {"\\p{Any}", false},
      {"(?s).", false},
      {"(?is)a", false},
      {"(?x)a b", false},
      {"(?-s).", false},
      {"(*CR).", false},
      {"(*ANY)a", false},
      {"\\Qa\nb\\E", false},
      // Attempts that depend on where the search started, or ends that are not the text's.
      {"\\Ga", false},
      {"a\\Kb", false},
      {"a(*SKIP)b", false},
      {"a(*COMMIT)", false},
      {"a\\z", false},
      {"a\\Z", false},
      {"(?C1)a", false},
      {"(a)\\1", false},
      {"\\g{1}", false},
      {"\\k<n>", false},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::pcre2_pattern_stays_in_line(c.pattern), c.stays) << c.pattern;
}

// A larger text on default-sized pieces and every core: the common path, unlimited pages.
TEST(SearchInPieces, LargeTextOnEveryCore) {
  std::mt19937 rng(4);
  // The text without a BOM reads as Windows-1252 and is decoded afresh for every page, most of
  // the test in an unoptimised sanitizer build, which searches a little over a mebibyte: still
  // many more pieces than cores, and more than one of the single search's pieces (a mebibyte).
  const std::string text = random_text(rng, test_support::full_or_sanitized<std::size_t>(3'000'000, 1'100'000));
  // With a BOM the stray bytes cannot make it Windows-1252: UTF-8 pieces, read through the file.
  const std::string marked = "\xEF\xBB\xBF" + text;
  const TextFile file(marked);
  for (const std::string query : {"aa", "absent", "\xE2\x84\xAA"}) {
    const auto expected = all_pages(text, query, {false, false, false}, std::numeric_limits<std::uint64_t>::max(), 0, kSingle);
    const auto got =
        all_pages(text, query, {false, false, false}, std::numeric_limits<std::uint64_t>::max(), 0, PieceOptions{1u << 16, 1, 0});
    expect_same_pages(got, expected, query);
    for (const bool whole_word : {false, true}) {
      const SearchOptions options{false, false, whole_word};
      const auto all = std::numeric_limits<std::uint64_t>::max();
      expect_same_pages(all_pages(marked, query, options, all, 0, reading(PieceOptions{1u << 16, 1, 0}, file.fd)),
                        all_pages(marked, query, options, all, 0, kSingle), query + " read" + (whole_word ? " whole word" : ""));
    }
    // The first few pages of 50.
    expect_same_pages(all_pages(text, query, {false, false, false}, 50, 0, PieceOptions{1u << 16, 1, 0}, 5),
                      all_pages(text, query, {false, false, false}, 50, 0, kSingle, 5), query + " pages of 50");
  }
}

// UTF-16 of default-sized windows, every other character a surrogate pair: a window's decoding
// on a worker is cut in steps, which must never split a pair.
TEST(SearchInPieces, LargeDecodedTextOnEveryCore) {
  std::mt19937 rng(16);
  std::string utf8;
  static const char* kParts[] = {"\xF0\x9F\x98\x80",
                                 "\xF0\x9F\x98\x80"
                                 "a",
                                 "\xF0\x9F\x98\x80\xF0\x9F\x98\x81", "\n"};
  while (utf8.size() < 6'000'000) utf8 += kParts[rng() % std::size(kParts)];
  const std::string file = utf16_file(rng, utf8, true);
  const std::uint64_t all = std::numeric_limits<std::uint64_t>::max();
  for (const Query& q : {Query{"\xF0\x9F\x98\x81\n", {false, true, false}}, Query{"a$|\\x{1F600}{3}", {true, true, false}}}) {
    expect_same_pages(all_pages(file, q.text, q.options, all, 0, PieceOptions{1u << 20, 1, 0}),
                      all_pages(file, q.text, q.options, all, 0, kSingle), q.text);
  }
}

// The file shortened after it was mapped: pieces past the new end fault on every thread (or
// come up short when read through a descriptor), and the search ends in the caller's guard
// instead of crashing. For literals, regular expressions cut at lines, and decoded windows.
TEST(SearchInPieces, FileTruncatedUnderThePieces) {
  const auto path = (std::filesystem::temp_directory_path() / ("quorlix-pieces-" + std::to_string(::getpid()) + ".txt")).string();
  std::mt19937 rng(9);
  // Making the text costs most of the test in an unoptimised sanitizer build, which makes a
  // megabyte: still more than a dozen pieces (or windows) of 64 KiB past the 100,000 bytes left,
  // many more than the four threads, so that every worker meets the fault.
  constexpr std::size_t kBytes = test_support::full_or_sanitized<std::size_t>(4'000'000, 1'000'000);
  struct Case {
    std::string name;
    std::string (*make)(std::mt19937&);
    std::string query;
    SearchOptions options;
    bool read = false;  // literal pieces read through a descriptor
  } cases[] = {
      {"literal", [](std::mt19937& r) { return random_text(r, kBytes); }, "absent", {false, true, false}},
      {"literal read", [](std::mt19937& r) { return "\xEF\xBB\xBF" + random_text(r, kBytes); }, "absent", {false, true, false}, true},
      {"whole word read", [](std::mt19937& r) { return "\xEF\xBB\xBF" + random_text(r, kBytes); }, "absent", {false, false, true}, true},
      {"regex", [](std::mt19937& r) { return random_text(r, kBytes); }, "(?i)\\babsent\\w*", {true, false, false}},
      {"utf-16le", [](std::mt19937& r) { return utf16_file(r, random_text(r, kBytes / 2), true); }, "absent", {false, true, false}},
      {"windows-1252 regex", [](std::mt19937& r) { return windows1252_file(r, kBytes); }, "\\bab+sent", {true, false, false}},
  };
  for (const Case& c : cases) {
    const std::string text = c.make(rng);  // both ways of starting search the same file
    for (const bool resume : {false, true}) {
      std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
      auto file = fileio::map_file(path);
      ASSERT_TRUE(file);
      const Descriptor reader(c.read ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1);
      ASSERT_EQ(::truncate(path.c_str(), 100'000), 0);
      auto matcher = compile_matcher(c.query, c.options);
      ASSERT_TRUE(matcher) << c.name;
      // No match: a page that fills no vector, so that the jump out of the guard leaves nothing behind.
      SearchRequest request{c.query, c.options, 0, 10, resume ? std::optional<TextPosition>(TextPosition{}) : std::nullopt};
      Result<SearchResult> result = SearchResult{};
      const bool read = fileio::guard_mapped_reads([&] {
        result =
            detail::search_in_pieces(**matcher, (*file)->bytes(), request, reading(PieceOptions{1u << 16, 1, 4, 1u << 16}, reader.get()));
      });
      EXPECT_FALSE(read) << c.name << (resume ? " resumed" : "");
    }
  }
  std::filesystem::remove(path);
}

// A read that comes up short (or fails) ends the pieces as a truncated map does; here the map is
// whole, so the single search then gives every match, never the zeros of an unfilled buffer.
TEST(SearchInPieces, ShortReadFallsBackToTheSingleSearch) {
  std::mt19937 rng(5);
  const std::string text = "\xEF\xBB\xBF" + random_text(rng, 1'000'000);  // UTF-8 for sure
  const TextFile short_file(text.substr(0, 200'000));
  const auto all = std::numeric_limits<std::uint64_t>::max();
  for (const std::string query : {"aa", "\xE2\x84\xAA"}) {
    expect_same_pages(all_pages(text, query, {false, false, false}, all, 0, reading(PieceOptions{1u << 16, 1, 4}, short_file.fd)),
                      all_pages(text, query, {false, false, false}, all, 0, kSingle), query);
  }
}

}  // namespace
}  // namespace quorlix::search
