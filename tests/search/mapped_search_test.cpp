#include <fcntl.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include "search_options.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "search/search.h"

namespace quorlix::search {
namespace {

namespace fs = std::filesystem;

class MappedSearch : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp: never a folder a killed run left under a process number used again.
    std::string name = (fs::temp_directory_path() / "quorlix-search-XXXXXX").string();
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    dir_ = name;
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

// An open document is searched in the version it maps, through its own map and descriptor: the
// matches are where its lines are, whatever the path names now. A file another program wrote
// into (rewritten in place) is no longer that version, and the search says so rather than give
// matches at lines that no longer fit; a file that only grew still holds the version, whose
// matches it gives (the document takes the appended lines in on its own, not this search).
TEST_F(MappedSearch, AnOpenVersionIsSearchedWhateverThePathNamesNow) {
  enum class Found { Document, Changed };
  struct Case {
    const char* name;
    std::size_t lines;  // a large file is searched in pieces read through the descriptor
    std::function<void(const std::string&)> change;
    Found found;
  };
  const Case cases[] = {
      {"untouched", 3'000, [](const std::string&) {}, Found::Document},
      {"another file renamed over the path", 3'000, [&](const std::string& p) { fs::rename(write("other.txt", "NEEDLE other\n"), p); },
       Found::Document},
      {"another file renamed over a large one", 5'000'000,
       [&](const std::string& p) { fs::rename(write("other.txt", "NEEDLE other\n"), p); }, Found::Document},
      {"unlinked", 3'000, [](const std::string& p) { ASSERT_EQ(::unlink(p.c_str()), 0); }, Found::Document},
      {"made unreadable", 3'000, [](const std::string& p) { ASSERT_EQ(::chmod(p.c_str(), 0), 0); }, Found::Document},
      {"a growing log", 3'000, [](const std::string& p) { std::ofstream(p, std::ios::app) << "NEEDLE appended\n"; }, Found::Document},
      {"rewritten in place", 3'000,
       [](const std::string& p) {
         std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
         f << "NEEDLE\nNEEDLE\n";
       },
       Found::Changed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Line i reads "line {i % 10}", but line 1500 "line NEEDLE": made ten lines at a time, as five
    // million lines made one at a time cost most of the test in the unoptimised sanitizer builds.
    const std::string ten = "line 0\nline 1\nline 2\nline 3\nline 4\nline 5\nline 6\nline 7\nline 8\nline 9\n";
    std::string text;
    text.reserve(7 * c.lines + 5);
    for (std::size_t i = 0; i < c.lines; i += 10) text.append(ten, 0, 7 * std::min<std::size_t>(10, c.lines - i));
    text.replace(7 * 1500, 7, "line NEEDLE\n");
    const std::string path = write("log.txt", text);
    // Written long ago, so that a change within this clock tick still moves the file's time.
    const struct timespec past[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), past, 0), 0);
    auto file = fileio::map_file(path);
    ASSERT_TRUE(file);
    c.change(path);
    const SearchRequest request{"NEEDLE", kLiteral, 0, 10, std::nullopt};
    auto r = search_file_version(*file, request);
    if (c.found == Found::Changed) {
      EXPECT_EQ(r, std::unexpected(path + " was changed by another program while it was open; open it again"));
      continue;
    }
    ASSERT_TRUE(r.has_value()) << r.error();
    const std::uint64_t at = text.find("NEEDLE");
    EXPECT_EQ(r->matches, (std::vector<SearchMatch>{{at, at + 6, 1500, 5, 6}}));
    // The path alone, with no document open, is searched as it is now.
    auto by_path = search_mapped_file(path, request);
    const std::string name = c.name;
    if (name.starts_with("another file")) {
      ASSERT_TRUE(by_path.has_value());
      EXPECT_EQ(by_path->matches, (std::vector<SearchMatch>{{0, 6, 0, 0, 6}}));
    } else if (name == "a growing log") {
      ASSERT_TRUE(by_path.has_value());
      EXPECT_EQ(by_path->matches.size(), 2u);
    } else if (name == "unlinked") {
      EXPECT_EQ(by_path, std::unexpected(std::string("No such file or directory (os error 2)")));
    } else if (name == "made unreadable" && ::geteuid() != 0) {
      EXPECT_EQ(by_path, std::unexpected(std::string("Permission denied (os error 13)")));
    }
  }
}

}  // namespace
}  // namespace quorlix::search
