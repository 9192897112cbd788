/*
 * Tests that turn typed text into a path to open (resolve_open_path), find the home folder from
 * the environment (home_dir), respell a path to the letter case stored on disk (respell_as_stored)
 * and offer completions for a partial path (complete_path). Each fixture test builds its own home
 * folder under the temporary folder, with a fixed tree that holds nested files, hidden entries, a
 * name beginning with a tilde, a non-ASCII name and a symlink to a folder. It removes the folder
 * afterwards. Table rows pair an input with its expected result, and a leading "!" marks an
 * expected error text.
 */
#include "fileio/typed_path.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace quorlix::fileio {
namespace {

namespace fs = std::filesystem;

// A home folder of its own in the temporary folder.
class TypedPaths : public ::testing::Test {
 protected:
  // The root name carries the process id and the test's name, so each test gets its own folder,
  // and remove_all clears whatever an earlier run left under that name before the tree is built.
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("quorlix-typed-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    home_ = (root_ / "home").string();
    fs::create_directories(home_);
    make("Notes/plan.txt");
    make("plan.txt");
    make("docs/plan.txt");
    make("~other/file.txt");
    make("Documents/a.txt");
    make(".hidden");
    make(".config/x");
    make("zeta.md");
    make("Alpha.md");
    make("été.txt");
    // The link points at docs, so "linked/plan.txt" must resolve under the link's own spelling,
    // and completion must list it as a folder.
    fs::create_directory_symlink(fs::path(home_) / "docs", fs::path(home_) / "linked");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Creates the parent folders first, so a row such as "Case/PLAN.txt" also creates Case. Each
  // file holds one byte.
  void make(const std::string& relative) {
    fs::path p = fs::path(home_) / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  }
  // Joins with a plain slash, the spelling every expected path in these tables uses.
  std::string at(const std::string& relative) const { return home_ + "/" + relative; }

  fs::path root_;
  std::string home_;
};

// Paired quotes around the whole input are dropped, and all-blank input, including non-breaking
// and ideographic spaces, counts as empty. An unpaired quote stays part of the name. "~other" is
// an ordinary name inside home, not another user's home. Repeated slashes, "." and ".." are folded
// before the file is looked up, and ".." at the root stays at the root.
TEST_F(TypedPaths, ResolveTable) {
  struct Case {
    std::string input;
    std::string expected;  // "!" in front: the error text
  } cases[] = {
      {"", "!Type the path of a file to open."},
      {" \t\u00A0\u3000", "!Type the path of a file to open."},
      {"\"\"", "!Type the path of a file to open."},
      {" \" \" ", "!Type the path of a file to open."},
      {"  \"~/Notes/plan.txt\" ", at("Notes/plan.txt")},
      {"\"~/Notes/plan.txt", "!File not found: " + at("\"~/Notes/plan.txt")},
      {"plan.txt", at("plan.txt")},
      {"docs/plan.txt", at("docs/plan.txt")},
      {"./docs/../docs//plan.txt/", at("docs/plan.txt")},
      {"~//Notes///plan.txt", at("Notes/plan.txt")},
      {"~///Notes/./plan.txt", at("Notes/plan.txt")},
      {"~other/file.txt", at("~other/file.txt")},
      {"linked/plan.txt", at("linked/plan.txt")},
      {"~", "!" + home_ + " is a folder. Quorlix opens files."},
      {"~/", "!" + home_ + " is a folder. Quorlix opens files."},
      {"Notes", "!" + at("Notes") + " is a folder. Quorlix opens files."},
      {"~/nope.txt", "!File not found: " + at("nope.txt")},
      {"~/Notes/../nope.txt", "!File not found: " + at("nope.txt")},
      {"~/plan.txt/x", "!Can't open " + at("plan.txt/x") + ": Not a directory (os error 20)"},
      {"/tmp/../etc/hosts", "/etc/hosts"},
      {"/..", "!/ is a folder. Quorlix opens files."},
      {"/../../etc/./hosts", "/etc/hosts"},
  };
  for (const auto& c : cases) {
    auto r = resolve_open_path(c.input, home_);
    // The "!" is cut off and the rest is compared as the error side of the expected value.
    // Streaming c.input names the failing row.
    if (c.expected.starts_with('!')) {
      EXPECT_EQ(r, std::unexpected(c.expected.substr(1))) << c.input;
    } else {
      EXPECT_EQ(r, c.expected) << c.input;
    }
  }
}

// With no home, the tilde forms and relative paths all get the same error, while an absolute path
// still resolves.
TEST_F(TypedPaths, WithoutAHomeOnlyAbsolutePathsResolve) {
  const std::string no_home = "Can't tell where your home folder is. Type the full path.";
  for (std::string input : {"~", "~/plan.txt", "plan.txt", "docs/plan.txt", "~other/x"})
    EXPECT_EQ(resolve_open_path(input, std::nullopt), std::unexpected(no_home)) << input;
  EXPECT_EQ(resolve_open_path(at("plan.txt"), std::nullopt), at("plan.txt"));
}

TEST_F(TypedPaths, HomeComesFromTheEnvironment) {
  // The value is copied into a string at once because later setenv calls may invalidate the
  // pointer getenv returned.
  const char* saved_home = std::getenv("HOME");
  const std::string saved = saved_home ? saved_home : "";
  ::setenv("USERPROFILE", "/from/profile", 1);
  ::setenv("HOME", "", 1);
  // An empty HOME counts as unset, so USERPROFILE is used.
  EXPECT_EQ(home_dir(), "/from/profile");
  ::setenv("HOME", "/from/home", 1);
  EXPECT_EQ(home_dir(), "/from/home");
  ::unsetenv("HOME");
  ::setenv("USERPROFILE", "", 1);
  // With HOME unset and USERPROFILE empty, no home is found.
  EXPECT_EQ(home_dir(), std::nullopt);
  ::unsetenv("USERPROFILE");
  // HOME is restored only if it was set before the test. USERPROFILE is left unset.
  if (saved_home) ::setenv("HOME", saved.c_str(), 1);
}

TEST_F(TypedPaths, PathsThatAreNotUtf8AreShownWithReplacementCharacters) {
  // Byte 0xFF cannot stand in UTF-8, so both the resolved path and the error text show U+FFFD (EF
  // BF BD) in its place.
  const std::string odd_home = (root_ / "h\xFF").string();
  fs::create_directories(odd_home);
  std::ofstream(odd_home + "/a.txt") << "x";
  EXPECT_EQ(resolve_open_path("~/a.txt", odd_home), (root_ / "h").string() + "\xEF\xBF\xBD/a.txt");
  EXPECT_EQ(resolve_open_path("~/b.txt", odd_home), std::unexpected("File not found: " + (root_ / "h").string() + "\xEF\xBF\xBD/b.txt"));
}

TEST_F(TypedPaths, RespellingFollowsTheFolders) {
  make("Case/PLAN.txt");
  make("Case/Plan.TXT");
  // Which of the two is listed first is the file system's choice; the first one listed wins.
  std::string listed_first;
  // Reads the listing directly, because which of the two case variants matches depends on the
  // order the file system lists them in.
  if (DIR* d = ::opendir(at("Case").c_str())) {
    while (const dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") {
        listed_first = n;
        break;
      }
    }
    ::closedir(d);
  }
  EXPECT_EQ(respell_as_stored(at("case/plan.txt")), at("Case/" + listed_first));
  EXPECT_EQ(respell_as_stored(at("notes/PLAN.TXT")), at("Notes/plan.txt"));
  EXPECT_EQ(respell_as_stored(at("Case/Plan.TXT")), at("Case/Plan.TXT"));
  // Case folding reaches non-ASCII letters: "ÉTÉ.TXT" finds "été.txt".
  EXPECT_EQ(respell_as_stored(at("ÉTÉ.TXT")), at("été.txt"));
  // Parts with no match on disk are kept as typed.
  EXPECT_EQ(respell_as_stored(at("Missing/Deeper")), at("Missing/Deeper"));
}

// Reduces completions to their text, so table rows compare plain lists of strings.
std::vector<std::string> texts(const std::vector<PathCompletion>& cs) {
  std::vector<std::string> out;
  for (const auto& c : cs) out.push_back(c.text);
  return out;
}

// Folders come first with a trailing slash, then files, each group ordered by lower-cased name.
// Hidden names appear only when the typed part starts with a dot. Prefix matching ignores case,
// and the typed spelling, doubled slashes included, is kept in front.
TEST_F(TypedPaths, CompleteTable) {
  struct Case {
    std::string input;
    std::vector<std::string> texts;
  } cases[] = {
      // Byte order of the lower-cased names: é (C3 A9) after every ASCII letter.
      {"", {"docs/", "Documents/", "linked/", "Notes/", "~other/", "Alpha.md", "plan.txt", "zeta.md", "été.txt"}},
      {"~/", {"~/docs/", "~/Documents/", "~/linked/", "~/Notes/", "~/~other/", "~/Alpha.md", "~/plan.txt", "~/zeta.md", "~/été.txt"}},
      {"~/.", {"~/.config/", "~/.hidden"}},
      {".h", {".hidden"}},
      {"~/doc", {"~/docs/", "~/Documents/"}},
      {"~/DOC", {"~/docs/", "~/Documents/"}},
      {"~//doc", {"~//docs/", "~//Documents/"}},
      {"ÉT", {"été.txt"}},
      {"~/Notes/", {"~/Notes/plan.txt"}},
      {"Notes/p", {"Notes/plan.txt"}},
      {"~/nothing/", {}},
      {"~/plan.txt/", {}},
      {"~/zz", {}},
      {"~", {"~/"}},
  };
  for (const auto& c : cases) EXPECT_EQ(texts(complete_path(c.input, home_)), c.texts) << c.input;
  auto tilde = complete_path("~", home_);
  ASSERT_EQ(tilde.size(), 1u);
  // A bare tilde offers the home folder itself, marked as a folder.
  EXPECT_EQ(tilde[0], (PathCompletion{"~", "~/", true}));
  auto linked = complete_path("lin", home_);
  ASSERT_EQ(linked.size(), 1u);
  // A symlink to a folder is offered as a folder.
  EXPECT_EQ(linked[0], (PathCompletion{"linked", "linked/", true}));
}

TEST_F(TypedPaths, CompleteWithoutAHome) {
  EXPECT_TRUE(complete_path("~", std::nullopt).empty());
  EXPECT_TRUE(complete_path("", std::nullopt).empty());
  EXPECT_TRUE(complete_path("~/", std::nullopt).empty());
  // Without a home, only an absolute prefix completes.
  EXPECT_EQ(texts(complete_path(home_ + "/No", std::nullopt)), std::vector<std::string>{home_ + "/Notes/"});
}

// 65 entries are cut to 50: the 5 folders g0 to g4 first, then 45 files, f100 to f144. The
// numbering from 100 gives every name the same width, so byte order matches numeric order.
TEST_F(TypedPaths, CompletionsStopAtFiftyFoldersFirst) {
  for (int i = 0; i < 60; ++i) make("many/f" + std::to_string(100 + i));
  for (int i = 0; i < 5; ++i) fs::create_directories(at("many/g" + std::to_string(i)));
  auto cs = complete_path("~/many/", home_);
  ASSERT_EQ(cs.size(), 50u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(cs[static_cast<std::size_t>(i)].is_dir);
    EXPECT_EQ(cs[static_cast<std::size_t>(i)].text, "~/many/g" + std::to_string(i) + "/");
  }
  EXPECT_EQ(cs[5].text, "~/many/f100");
  EXPECT_EQ(cs[49].text, "~/many/f144");
}

}  // namespace
}  // namespace quorlix::fileio
