#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "search/search.h"

namespace quorlix::search {
namespace {

namespace fs = std::filesystem;

constexpr SearchOptions kLiteral{false, true, false};

class MappedSearch : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("quorlix-search-" + std::to_string(::getpid()) + "-" + testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return (dir_ / name).string();
  }
  fs::path dir_;
};

TEST_F(MappedSearch, FileErrorsAndSmallFiles) {
  auto missing = search_mapped_file((dir_ / "missing.txt").string(), SearchRequest{"", kLiteral, 0, 1, std::nullopt});
  EXPECT_EQ(missing, std::unexpected(std::string("No such file or directory (os error 2)")));
  auto folder = search_mapped_file(dir_.string(), SearchRequest{"a", kLiteral, 0, 1, std::nullopt});
  EXPECT_EQ(folder, std::unexpected(std::string("Is a directory (os error 21)")));

  auto empty = search_mapped_file(write("empty.txt", ""), SearchRequest{"a", kLiteral, 0, 1, std::nullopt});
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->matches.empty());
  const std::string one = write("one.txt", "a cat");
  auto found = search_mapped_file(one, SearchRequest{"cat", kLiteral, 0, 1, std::nullopt});
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->matches, (std::vector<SearchMatch>{{2, 5, 0, 2, 3}}));
  auto bad = search_mapped_file(one, SearchRequest{"(", {true, true, false}, 0, 1, std::nullopt});
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().starts_with("invalid search pattern: ")) << bad.error();
}

// Large files are mapped in ahead of the scan by a helper thread; the results must not depend
// on how far it got, whether the search ends at once or runs to the end of the file.
TEST_F(MappedSearch, LargeFilesGiveTheSameMatchesEarlyOrLate) {
  std::string text(80u << 20, 'x');
  for (std::size_t i = 1; i < 8; ++i) text[i * (10u << 20)] = '\n';
  text.replace(5, 3, "cat");
  text.replace(20, 3, "cat");
  text.replace(text.size() - 3, 3, "cat");
  const std::string path = write("big.txt", text);
  const std::uint64_t tail_column = (text.size() - 3) - 7 * (10u << 20) - 1;
  const std::vector<SearchMatch> expected = {{5, 8, 0, 5, 3}, {20, 23, 0, 20, 3}, {text.size() - 3, text.size(), 7, tail_column, 3}};
  // One match per page: the first page ends after a few bytes, the second scans the whole file.
  std::vector<SearchMatch> paged;
  SearchRequest request{"cat", kLiteral, 0, 1, std::nullopt};
  for (int page = 0; page < 4; ++page) {
    auto r = search_mapped_file(path, request);
    ASSERT_TRUE(r.has_value()) << r.error();
    paged.insert(paged.end(), r->matches.begin(), r->matches.end());
    if (!r->next_offset) break;
    request.start_offset = *r->next_offset;
    request.resume = r->next_resume;
  }
  EXPECT_EQ(paged, expected);
  auto whole = search_mapped_file(path, SearchRequest{"cat", kLiteral, 0, 10, std::nullopt});
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->matches, expected);
}

}  // namespace
}  // namespace quorlix::search
