// The export view's names and files: unique suffixes, the page's file URL, the private folder.
#include "export/detail/export_view.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <thread>

#include "fake_views.h"

namespace quorlix::exporting::detail {
namespace {

TEST(ExportView, SuffixesNeverRepeat) {
  std::set<std::string> seen;
  std::mutex mutex;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        auto suffix = export_unique_suffix();
        std::lock_guard lock(mutex);
        EXPECT_TRUE(seen.insert(suffix).second) << suffix;
      }
    });
  for (auto& t : threads) t.join();
  auto name = export_file_name("html");
  EXPECT_TRUE(name.starts_with("quorlix-export-" + std::to_string(::getpid()) + "-")) << name;
  EXPECT_TRUE(name.ends_with(".html"));
}

TEST(ExportView, FileUrls) {
  struct Case {
    std::string path;
    std::string url;
  };
  const Case cases[] = {
      {"/tmp/quorlix-export-1-2.html", "file:///tmp/quorlix-export-1-2.html"},
      {"/tmp/with space/a.html", "file:///tmp/with%20space/a.html"},
      {"//tmp/./x//y.html", "file:///tmp/x/y.html"},
      {"/a/../b", "file:///a/../b"},
      {"/", "file:///"},
      {"/q\"#%<>?\\`{}^|~!$&'()*+,;=:@[]", "file:///q%22%23%25%3C%3E%3F%5C%60%7B%7D^|~!$&'()*+,;=:@[]"},
      {"/caf\xc3\xa9/\x01\x7f\xff", "file:///caf%C3%A9/%01%7F%FF"},
  };
  for (const auto& c : cases) EXPECT_EQ(file_url(c.path), c.url) << c.path;
  EXPECT_EQ(file_url("relative/page.html").error(), "couldn't build a file URL for relative/page.html");
  EXPECT_EQ(file_url("").error(), "couldn't build a file URL for ");
}

TEST(ExportView, TheDocumentsFolderAsABaseUrl) {
  EXPECT_EQ(document_folder_url(std::string("/home/u/doc folder/notes.md")), "file:///home/u/doc%20folder/");
  EXPECT_EQ(document_folder_url(std::string("/notes.md")), "file:///");
  EXPECT_EQ(document_folder_url(std::string("/a&b/#1/x.md")), "file:///a&b/%231/");
  EXPECT_EQ(document_folder_url(std::string("rel/x.md")), *file_url(std::filesystem::current_path().string() + "/rel") + "/");
  EXPECT_EQ(document_folder_url(std::nullopt), "");
  EXPECT_EQ(document_folder_url(std::string()), "");
}

TEST(ExportView, TheFolderIsPrivateAndGoesWithEverythingInIt) {
  exporting::testing::TempRoot root("qx export folder");
  std::string path;
  {
    auto folder = TempFolder::create();
    ASSERT_TRUE(folder) << folder.error();
    path = folder->path();
    EXPECT_TRUE(path.starts_with(root.path() + "/quorlix-export-"));
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_TRUE(write_new_file(path + "/page.html", "<p>x</p>"));
    ASSERT_EQ(::lstat((path + "/page.html").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Never over an existing name, never through a link.
    EXPECT_EQ(write_new_file(path + "/page.html", "again").error(), "File exists (os error 17)");
    std::filesystem::create_symlink("/nonexistent-target", path + "/link.html");
    EXPECT_FALSE(write_new_file(path + "/link.html", "x"));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(root.entries().empty());
}

TEST(ExportView, TheFolderIsNamedByItsRealPath) {
  exporting::testing::TempRoot root("qx export real");
  std::filesystem::create_directories(root.path() + "/a/inner");
  std::filesystem::create_directories(root.path() + "/b");
  std::filesystem::create_directory_symlink(root.path() + "/a/inner", root.path() + "/link");
  // "link/.." is "a" on disk, though it reads as the root itself.
  for (const char* tmpdir : {"/b/../a", "/link/..", "/a/./"}) {
    SCOPED_TRACE(tmpdir);
    ::setenv("TMPDIR", (root.path() + tmpdir).c_str(), 1);
    auto folder = TempFolder::create();
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_TRUE(folder->path().starts_with(root.path() + "/a/quorlix-export-")) << folder->path();
    EXPECT_TRUE(std::filesystem::is_directory(folder->path()));
  }
}

TEST(ExportView, AFolderThatCannotBeMade) {
  exporting::testing::TempRoot root;
  ::setenv("TMPDIR", (root.path() + "/missing").c_str(), 1);
  auto folder = TempFolder::create();
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace quorlix::exporting::detail
