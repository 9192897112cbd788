// A file searched in pieces on several threads against the single-thread search: the same
// matches in the same order, the same continuation and resume position, page after page, with
// piece boundaries everywhere; and a file truncated under the pieces.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <random>

#include "fileio/detail/mapped_guard.h"
#include "fileio/mapped_file.h"
#include "search/detail/parallel_search.h"

namespace quorlix::search {
namespace {

using detail::PieceOptions;
constexpr PieceOptions kSingle{1u << 20, std::numeric_limits<std::uint64_t>::max(), 1};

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

void expect_same_pages(const std::vector<SearchResult>& a, const std::vector<SearchResult>& b, const std::string& what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (std::size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(a[i].matches, b[i].matches) << what << " page " << i;
    ASSERT_EQ(a[i].next_offset, b[i].next_offset) << what << " page " << i;
    ASSERT_EQ(a[i].next_resume, b[i].next_resume) << what << " page " << i;
  }
}

// Text of pieces that make matches overlap, run over lines, and meet multi-byte and case-folded
// characters (the Kelvin sign folds to k in three bytes).
std::string random_text(std::mt19937& rng, std::size_t size) {
  static const char* kParts[] = {"a", "aa", "ab", "b", " ", "\n", "\r\n", "\xC3\xA9", "\xC3\x9F", "K", "k", "\xE2\x84\xAA", "ss", "word", ".", "\xF0\x9F\x98\x80", "\xFF"};
  std::string text;
  while (text.size() < size) text += kParts[rng() % std::size(kParts)];
  return text;
}

TEST(SearchInPieces, EqualsTheSingleSearchPageByPage) {
  std::mt19937 rng(21);
  struct Query {
    std::string text;
    SearchOptions options;
  };
  const Query queries[] = {
      {"aa", {false, true, false}},       {"ab", {false, true, false}},          {"a", {false, true, false}},
      {"k", {false, false, false}},       {"SS", {false, false, false}},         {"aa", {false, false, true}},
      {"a\nb", {false, true, false}},     {"\xC3\xA9", {false, false, true}},    {"word", {false, false, true}},
      {"\xF0\x9F\x98\x80", {false, true, false}}, {"absent", {false, true, false}},
      // Regular expressions take the single search; they must come out the same all the same.
      {"^a", {true, true, false}},        {"a$", {true, true, false}},           {"\\baa\\b", {true, false, false}},
      {"(?<=a)b", {true, true, false}},   {"x*", {true, true, false}},           {"(?=k)|a", {true, false, false}},
  };
  int compared = 0;
  for (int round = 0; round < 4; ++round) {
    std::string text = random_text(rng, 600 + rng() % 900);
    if (round == 1) text = "\xEF\xBB\xBF" + text;  // a BOM before the text
    for (const Query& q : queries) {
      for (const std::uint64_t max : {1ull, 3ull, 1000ull}) {
        const std::uint64_t start = round % 2 ? rng() % text.size() : 0;
        const auto expected = all_pages(text, q.text, q.options, max, start, kSingle);
        for (const std::uint64_t piece : {2ull, 7ull, 64ull}) {
          for (const unsigned threads : {2u, 5u}) {
            const auto got = all_pages(text, q.text, q.options, max, start, PieceOptions{piece, 1, threads});
            expect_same_pages(got, expected, "query " + q.text + " max " + std::to_string(max) + " piece " + std::to_string(piece) +
                                                 " threads " + std::to_string(threads) + " round " + std::to_string(round));
            ++compared;
          }
        }
      }
    }
  }
  EXPECT_EQ(compared, 4 * 17 * 3 * 3 * 2);
}

// A larger text on default-sized pieces and every core: the common path, unlimited pages.
TEST(SearchInPieces, LargeTextOnEveryCore) {
  std::mt19937 rng(4);
  const std::string text = random_text(rng, 3'000'000);
  for (const std::string query : {"aa", "absent", "\xE2\x84\xAA"}) {
    const auto expected = all_pages(text, query, {false, false, false}, std::numeric_limits<std::uint64_t>::max(), 0, kSingle);
    const auto got = all_pages(text, query, {false, false, false}, std::numeric_limits<std::uint64_t>::max(), 0, PieceOptions{1u << 16, 1, 0});
    expect_same_pages(got, expected, query);
    // The first few pages of 50.
    expect_same_pages(all_pages(text, query, {false, false, false}, 50, 0, PieceOptions{1u << 16, 1, 0}, 5),
                      all_pages(text, query, {false, false, false}, 50, 0, kSingle, 5), query + " pages of 50");
  }
}

// The file shortened after it was mapped: pieces past the new end fault on every thread, and
// the search ends in the caller's guard instead of crashing.
TEST(SearchInPieces, FileTruncatedUnderThePieces) {
  const auto path = (std::filesystem::temp_directory_path() / ("quorlix-pieces-" + std::to_string(::getpid()) + ".txt")).string();
  std::mt19937 rng(9);
  std::ofstream(path, std::ios::binary) << random_text(rng, 4'000'000);
  for (const bool resume : {false, true}) {
    auto file = fileio::map_file(path);
    ASSERT_TRUE(file);
    ASSERT_EQ(::truncate(path.c_str(), 100'000), 0);
    auto matcher = compile_matcher("absent", {false, true, false});
    SearchRequest request{"absent", {false, true, false}, 0, 10, resume ? std::optional<TextPosition>(TextPosition{}) : std::nullopt};
    Result<SearchResult> result = SearchResult{};
    const bool read = fileio::detail::guard_mapped_reads(
        [&] { result = detail::search_in_pieces(**matcher, (*file)->bytes(), request, PieceOptions{1u << 16, 1, 4}); });
    EXPECT_FALSE(read);
    std::ofstream(path, std::ios::binary) << random_text(rng, 4'000'000);
  }
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace quorlix::search
