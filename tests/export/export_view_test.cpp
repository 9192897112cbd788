// The export view's names and files: unique suffixes, the page's file URL, the private folder.
#include "export/detail/export_view.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "fake_views.h"

namespace quorlix::exporting::detail {
namespace {

// Four threads draw 500 suffixes each, and all 2000 must be distinct; the mutex guards only the
// test's own set.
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
  // An export file name starts with the export prefix, this process's id and a dash, and ends with
  // the requested extension.
  EXPECT_TRUE(name.starts_with("quorlix-export-" + std::to_string(::getpid()) + "-")) << name;
  EXPECT_TRUE(name.ends_with(".html"));
}

TEST(ExportView, FileUrls) {
  struct Case {
    std::string path;
    std::string url;
  };
  // Repeated slashes and "." segments are dropped, while ".." is kept as written. Space, control
  // bytes, non-ASCII bytes and the characters "#%<>?\`{} plus the double quote are percent-encoded
  // with uppercase hex; the other punctuation passes through.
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
  // Only absolute paths qualify; relative and empty paths fail with the path quoted in the
  // message.
  EXPECT_EQ(file_url("relative/page.html").error(), "couldn't build a file URL for relative/page.html");
  EXPECT_EQ(file_url("").error(), "couldn't build a file URL for ");
}

TEST(ExportView, TheDocumentsFolderAsABaseUrl) {
  // The base URL is the document's folder with a trailing slash, and it uses the same encoding as
  // file_url, so "#" is escaped and "&" is not.
  EXPECT_EQ(document_folder_url(std::string("/home/u/doc folder/notes.md")), "file:///home/u/doc%20folder/");
  EXPECT_EQ(document_folder_url(std::string("/notes.md")), "file:///");
  EXPECT_EQ(document_folder_url(std::string("/a&b/#1/x.md")), "file:///a&b/%231/");
  // A relative document path is resolved against the current working directory.
  EXPECT_EQ(document_folder_url(std::string("rel/x.md")), *file_url(std::filesystem::current_path().string() + "/rel") + "/");
  // No path, or an empty path, gives an empty base.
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
    // TempFolder::create places its folder under root.path() with the export prefix and this
    // process's id, so export_folder_owner reads this process back from the name.
    EXPECT_TRUE(path.starts_with(root.path() + "/quorlix-export-" + std::to_string(::getpid()) + "-")) << path;
    EXPECT_EQ(export_folder_owner(std::filesystem::path(path).filename().string()), ::getpid());
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Permissions are owner-only: 0700 for the folder and 0600 for the files written into it.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_TRUE(write_new_file(path + "/page.html", "<p>x</p>"));
    ASSERT_EQ(::lstat((path + "/page.html").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Never over an existing name, never through a link.
    EXPECT_EQ(write_new_file(path + "/page.html", "again").error(), "File exists (os error 17)");
    std::filesystem::create_symlink("/nonexistent-target", path + "/link.html");
    EXPECT_FALSE(write_new_file(path + "/link.html", "x"));
  }
  // Leaving the scope removes the folder together with everything in it, which leaves the root
  // empty.
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(root.entries().empty());
}

// Three TMPDIR spellings that all resolve to root/a on disk must produce a folder under root/a, so
// ".." is taken after links are followed, not by dropping the previous segment.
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
  // A TMPDIR that doesn't exist makes creation fail with the OS error text, and the missing folder
  // is not created.
  EXPECT_EQ(folder.error(), "No such file or directory (os error 2)");
}

// A process of our own: running until it is stopped, or already gone (and reaped).
class Child {
 public:
  explicit Child(bool running) {
    // A running child is "sleep 600"; otherwise the child is "true", and its argv ends at the
    // first nullptr.
    const char* argv[] = {running ? "sleep" : "true", running ? "600" : nullptr, nullptr};
    EXPECT_EQ(::posix_spawnp(&pid_, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
    // A child that is not meant to run is reaped at once, so its pid no longer names a live
    // process of ours.
    if (!running) wait();
  }
  ~Child() {
    // A child still running when the test ends is killed and reaped, so no process outlives the
    // test.
    if (!reaped_) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }
  [[nodiscard]] pid_t pid() const { return pid_; }

 private:
  void wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
  }
  pid_t pid_ = 0;
  bool reaped_ = false;
};

TEST(StaleFolders, TheOwnerComesFromTheName) {
  EXPECT_EQ(export_folder_owner("quorlix-export-1234-aB3xYz"), 1234);
  // Rejected names: a wrong number of trailing characters, a missing pid or suffix, a signed,
  // zero, leading-zero or overflowing pid, an extension, a different prefix, a leading dot, or a
  // longer user-made tail.
  for (const char* name : {"quorlix-export-aB3xYz", "quorlix-export-1234-aB3xY", "quorlix-export-1234-aB3xYz1", "quorlix-export-1234",
                           "quorlix-export--1-aB3xYz", "quorlix-export-0-aB3xYz", "quorlix-export-1234-aB3x.z",
                           "quorlix-export-1234-abcdef.html", "quorlix-export-99999999999999999999-aB3xYz", "quorlix-save-1234-aB3xYz",
                           ".quorlix-export-1234-aB3xYz", "quorlix-export-01234-aB3xYz", "quorlix-export-1234-my-backup-of-settings"})
    EXPECT_FALSE(export_folder_owner(name)) << name;
}

TEST(StaleFolders, AProcessStartTime) {
  auto now =
      static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  Child child(true);
  auto started = process_start_time(child.pid());
  ASSERT_TRUE(started);
  // Start times are epoch seconds, so a child spawned just now must report a time within five
  // seconds of the clock.
  EXPECT_NEAR(*started, now, 5);
  auto ours = process_start_time(::getpid());
  ASSERT_TRUE(ours);
  // This process started first, so its time may not exceed the child's by more than two seconds of
  // rounding.
  EXPECT_LE(*ours, *started + 2);
  Child gone(false);
  // A pid whose process is gone and reaped has no start time.
  EXPECT_FALSE(process_start_time(gone.pid()));
}

TEST(StaleFolders, OnlyFoldersLeftByProcessesThatAreGone) {
  exporting::testing::TempRoot root("qx stale folders");
  Child gone(false);
  Child running(true);
  auto now = std::chrono::system_clock::now();
  auto name = [](pid_t pid, const char* letters) { return "quorlix-export-" + std::to_string(pid) + "-" + letters; };
  // Each case folder gets one export file and has its access and modification times set to age
  // before now, in whole seconds.
  auto make = [&](const std::string& folder, std::chrono::system_clock::duration age) {
    std::string path = root.path() + "/" + folder;
    std::filesystem::create_directory(path);
    std::ofstream(path + "/" + export_file_name("html")) << "the document's text";
    auto when = std::chrono::duration_cast<std::chrono::seconds>((now - age).time_since_epoch()).count();
    timespec times[2] = {{when, 0}, {when, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    return path;
  };
  using std::chrono::hours;
  struct Case {
    const char* what;
    std::string path;
    bool removed;
  };
  // A folder is removed when its pid is gone, or when that pid now names a process started after
  // the folder's time, as with the hour-old folder under the fresh child. It is kept when its time
  // matches a live owner, when it is this process's own folder, or when its name is not ours.
  std::vector<Case> cases = {
      {"its process is gone", make(name(gone.pid(), "aaaaaa"), hours(0)), true},
      {"an old one whose process is gone", make(name(gone.pid(), "bbbbbb"), hours(24 * 30)), true},
      {"its id now names a process started after it", make(name(running.pid(), "cccccc"), hours(1)), true},
      {"its process may still be running", make(name(running.pid(), "dddddd"), hours(0)), false},
      {"ours, under way", make(name(::getpid(), "eeeeee"), hours(1)), false},
      {"the first process's, made after it started", make(name(1, "ffffff"), hours(0)), false},
      {"not a name of ours", make("quorlix-export-gggggg", hours(1)), false},
      {"only starts like ours", make(name(gone.pid(), "my-backup-of-settings"), hours(1)), false},
  };
  // A link named like a stale folder is not followed, nor a plain file taken for one.
  std::string target = make("target", hours(0));
  std::string link = root.path() + "/" + name(gone.pid(), "hhhhhh");
  // The link is named like a stale folder of the gone child and points at a real folder.
  std::filesystem::create_directory_symlink(target, link);
  cases.push_back({"a link", link, false});
  cases.push_back({"the folder the link names", target, false});
  std::string file = root.path() + "/" + name(gone.pid(), "iiiiii");
  std::ofstream(file) << "x";
  cases.push_back({"a file", file, false});
  // Only root can give the folder to another uid, so this case runs only when the test runs as
  // root.
  if (::geteuid() == 0) {
    // Another user's folder, whatever its process: only root can make one here.
    std::string theirs = make(name(gone.pid(), "jjjjjj"), hours(1));
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    cases.push_back({"another user's", theirs, false});
  }

  remove_stale_export_folders_in(root.path());
  // symlink_status judges a link by its own existence, not its target's, so a removed link counts
  // as removed even if the target stays.
  for (const auto& c : cases) EXPECT_EQ(!std::filesystem::exists(std::filesystem::symlink_status(c.path)), c.removed) << c.what;
  // The target must still hold its file, which shows that cleanup did not descend through the
  // link.
  EXPECT_EQ(std::filesystem::directory_iterator(target) == std::filesystem::directory_iterator(), false) << "the link's folder was emptied";
}

}  // namespace
}  // namespace quorlix::exporting::detail
