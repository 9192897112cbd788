// Installing a package into a tree: a good package replaces the tree whole; anything a release
// never holds is refused with the tree exactly as it was and nothing left beside it.
#include "updater/detail/tree_install.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <vector>

#include "temp_dir.h"

namespace quorlix::updater::detail {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

struct Entry {
  enum Kind { File, Dir, Link, HardLink, Device, Fifo } kind;
  std::string path;
  std::string content;  // a file's bytes, a link's target
  // Written as the entry's permission bits, set-user-id included, as with 04755.
  int mode = 0644;
};

// Builds a gzip-compressed pax archive in memory, the write callback appending every block the
// writer emits to out.
std::vector<std::uint8_t> tar_gz(const std::vector<Entry>& entries) {
  std::vector<std::uint8_t> out;
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  // out is the client data the write callback casts back; the open and close callbacks are null.
  archive_write_open(
      a, &out, nullptr,
      [](archive*, void* user, const void* buf, size_t n) -> la_ssize_t {
        auto* v = static_cast<std::vector<std::uint8_t>*>(user);
        v->insert(v->end(), static_cast<const std::uint8_t*>(buf), static_cast<const std::uint8_t*>(buf) + n);
        // Returning n tells the writer that every byte was taken.
        return static_cast<la_ssize_t>(n);
      },
      nullptr);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_perm(entry, e.mode);
    switch (e.kind) {
      case Entry::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case Entry::Dir: archive_entry_set_filetype(entry, AE_IFDIR); break;
      case Entry::Link:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.content.c_str());
        break;
      case Entry::HardLink:
        // A hard link is written as a regular entry naming its target, with no data of its own.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.content.c_str());
        break;
      case Entry::Device:
        archive_entry_set_filetype(entry, AE_IFCHR);
        archive_entry_set_rdev(entry, makedev(1, 3));
        break;
      case Entry::Fifo: archive_entry_set_filetype(entry, AE_IFIFO); break;
    }
    archive_write_header(a, entry);
    // Only files carry data; every other kind is a header alone.
    if (e.kind == Entry::File) archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  // Closing flushes the last compressed bytes into out before it is returned.
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

// Everything a tree is, without following links: kind, permissions, bytes or target.
std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    auto st = fs::symlink_status(it->path());
    // Type and permission numbers, then the link target or the file size; file contents are
    // compared only by size.
    std::string what = std::to_string(static_cast<int>(st.type())) + ":" + std::to_string(static_cast<int>(st.permissions())) + ":";
    if (fs::is_symlink(st))
      what += fs::read_symlink(it->path()).string();
    else if (fs::is_regular_file(st))
      what += std::to_string(fs::file_size(it->path()));
    // Keyed by path relative to root, so two snapshots of the same root compare directly.
    out[fs::relative(it->path(), root).string()] = what;
  }
  return out;
}

// Sorted names of a folder's direct entries, used to show that nothing was left beside the tree.
std::vector<std::string> listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// An executable program under one top folder; the no-program cases show a package needs it to be
// accepted.
const Entry kProgram{Entry::File, "quorlix-1.1.0-linux-x86_64/bin/quorlix", "#!/bin/sh\necho new\n", 0755};

class TreeInstall : public ::testing::Test {
 protected:
  // An old tree with an executable program and a file the new package lacks, so a whole
  // replacement shows as that file vanishing.
  void SetUp() override {
    dir.write("root/bin/quorlix", "#!/bin/sh\necho old\n");
    fs::permissions(dir.file("root/bin/quorlix"), fs::perms(0755));
    dir.write("root/share/old.txt", "only in the old tree");
    root = dir.file("root");
  }
  Result<void> install(const std::vector<Entry>& entries) {
    auto bytes = tar_gz(entries);
    return install_package_tree(bytes, root);
  }
  TempDir dir;
  std::string root;
};

TEST_F(TreeInstall, APackageReplacesTheWholeTree) {
  // The root's own mode is set so the test can see it survive the replacement.
  fs::permissions(root, fs::perms(0750));
  ASSERT_TRUE(install({{Entry::Dir, "quorlix-1.1.0-linux-x86_64/", "", 0755},
                       kProgram,
                       {Entry::File, "quorlix-1.1.0-linux-x86_64/share/applications/com.quorlix.app.desktop", "[Desktop Entry]\n", 0644},
                       {Entry::File, "quorlix-1.1.0-linux-x86_64/lib/libq.so.1", "lib", 04755},
                       {Entry::Link, "quorlix-1.1.0-linux-x86_64/lib/libq.so", "libq.so.1"},
                       {Entry::Link, "quorlix-1.1.0-linux-x86_64/bin/q", "../lib/libq.so"}}));
  EXPECT_EQ(dir.read("root/bin/quorlix"), "#!/bin/sh\necho new\n");
  EXPECT_FALSE(dir.exists("root/share/old.txt"));
  // bin/q resolves through two relative links to libq.so.1, so reading it yields that file's
  // bytes.
  EXPECT_EQ(dir.read("root/bin/q"), "lib");
  EXPECT_EQ(fs::status(root).permissions(), fs::perms(0750));                            // the root keeps its own
  EXPECT_EQ(fs::status(dir.file("root/lib/libq.so.1")).permissions(), fs::perms(0755));  // no set-user-id
  // The staging folder and the old tree must both be gone once the install succeeds.
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"root"});                      // no staging, no old tree
}

TEST_F(TreeInstall, HostilePackagesAreRefusedAndTheTreeStaysAsItWas) {
  const std::string top = "quorlix-1.1.0-linux-x86_64/";
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    std::string error;
  } cases[] = {
      {"dot-dot",
       {kProgram, {Entry::File, top + "../evil", "x"}},
       "The update package holds a path outside its folder: " + top + "../evil"},
      {"dot-dot inside",
       {kProgram, {Entry::File, top + "bin/../../evil", "x"}},
       "The update package holds a path outside its folder: " + top + "bin/../../evil"},
      {"absolute", {{Entry::File, "/tmp/evil", "x"}, kProgram}, "The update package holds a path outside its folder: /tmp/evil"},
      {"link out",
       {kProgram, {Entry::Link, top + "bin/out", "../../outside"}},
       "The update package holds a link that leaves its folder: " + top + "bin/out -> ../../outside"},
      {"absolute link",
       {kProgram, {Entry::Link, top + "bin/passwd", "/etc/passwd"}},
       "The update package holds a link that leaves its folder: " + top + "bin/passwd -> /etc/passwd"},
      // Through this link, "here/.." would lead out; "." and ".." past the start are refused.
      {"link to its own folder",
       {kProgram, {Entry::Link, top + "here", "."}, {Entry::Link, top + "up", "here/.."}},
       "The update package holds a link that leaves its folder: " + top + "here -> ."},
      {"climbing after descending",
       {kProgram, {Entry::Link, top + "bin/x", "../bin/../.."}},
       "The update package holds a link that leaves its folder: " + top + "bin/x -> ../bin/../.."},
      {"write through a link",
       {kProgram, {Entry::Link, top + "l", "bin"}, {Entry::File, top + "l/x", "x"}},
       "The update package holds an entry beneath a link or a file: " + top + "l/x"},
      {"device",
       {kProgram, {Entry::Device, top + "dev/null"}},
       "The update package holds something that is not a file, a folder or a link: " + top + "dev/null"},
      {"fifo",
       {kProgram, {Entry::Fifo, top + "pipe"}},
       "The update package holds something that is not a file, a folder or a link: " + top + "pipe"},
      {"hard link",
       {kProgram, {Entry::HardLink, top + "bin/again", top + "bin/quorlix"}},
       "The update package holds a hard link: " + top + "bin/again"},
      {"second top folder",
       {kProgram, {Entry::File, "other/bin/quorlix", "x"}},
       "The update package holds more than one top folder: quorlix-1.1.0-linux-x86_64, other"},
      {"file beside the folder", {{Entry::File, "README", "x"}, kProgram}, "The update package holds a file beside its top folder: README"},
      {"same path twice", {kProgram, kProgram}, "The update package holds the same path twice: " + top + "bin/quorlix"},
      {"no program", {{Entry::File, top + "bin/other", "x", 0755}}, "The update package holds no program bin/quorlix"},
      {"program not executable", {{Entry::File, top + "bin/quorlix", "x", 0644}}, "The update package holds no program bin/quorlix"},
      {"program is a folder", {{Entry::Dir, top + "bin/quorlix/", "", 0755}}, "The update package holds no program bin/quorlix"},
      {"empty", {}, "The update package is empty"},
  };
  // One snapshot for all cases: each refusal must leave the tree identical and the parent holding
  // only root.
  const auto before = snapshot(root);
  for (const auto& c : cases) {
    auto r = install(c.entries);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
    EXPECT_EQ(snapshot(root), before) << c.name;
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"root"}) << c.name;
  }
  // The dot-dot case must not have written anything beside the scratch folder.
  EXPECT_FALSE(fs::exists(dir.path() + "/../evil"));
}

TEST_F(TreeInstall, BytesThatAreNoArchiveAreRefused) {
  const auto before = snapshot(root);
  std::string noisy(200000, '\0');
  std::uint32_t state = 12345;
  // A fixed seed gives the same noise on every run, the top byte of each state going into the
  // file.
  for (auto& c : noisy) c = static_cast<char>((state = state * 1103515245 + 12345) >> 24);
  // Incompressible, so that half the archive ends inside the file's bytes.
  auto good = tar_gz({kProgram, {Entry::File, "quorlix-1.1.0-linux-x86_64/share/big", noisy}});
  // Repeated bytes that are no gzip stream at all.
  std::vector<std::uint8_t> noise(4096, 0x5a);
  // The first half of a valid archive, so reading breaks off inside the large file.
  std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  for (const auto* bytes : {&noise, &cut}) {
    auto r = install_package_tree(*bytes, root);
    ASSERT_FALSE(r);
    // Only the prefix is fixed; the rest carries the reader's own message.
    EXPECT_TRUE(r.error().starts_with("The update package is not a readable tar.gz archive: ")) << r.error();
    EXPECT_EQ(snapshot(root), before);
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"root"});
  }
}

TEST_F(TreeInstall, OnlyAnInstalledTreeIsReplaced) {
  // A folder whose program sits at its top, not under bin, is refused as not an installed tree.
  dir.write("build/quorlix", "a build folder holds no bin/quorlix");
  auto bytes = tar_gz({kProgram});
  EXPECT_EQ(install_package_tree(bytes, dir.file("build")).error(),
            "The folder " + dir.file("build") + " is not an installed Quorlix (it has no bin/quorlix)");
  EXPECT_TRUE(install_package_tree(bytes, dir.file("nowhere"))
                  .error()
                  .starts_with("The installed tree " + dir.file("nowhere") + " cannot be found"));
}

TEST_F(TreeInstall, WithoutAnExchangeTheOldTreeStepsAsideAndComesBackOnFailure) {
  dir.write("staged/bin/quorlix", "new");
  // folder_identity records what the root is now, and swap_trees compares what it moves away
  // against this.
  const auto checked = folder_identity(root);
  ASSERT_TRUE(checked);
  // false selects the two renames: the root moves to staged-old, then the staged tree moves to the
  // root.
  auto old_tree = swap_trees(dir.file("staged"), root, *checked, false);
  ASSERT_TRUE(old_tree) << old_tree.error();
  // The old tree's path is the staged path with -old appended, and swap_trees returns it.
  EXPECT_EQ(*old_tree, dir.file("staged-old"));
  EXPECT_EQ(dir.read("root/bin/quorlix"), "new");
  EXPECT_EQ(dir.read("staged-old/share/old.txt"), "only in the old tree");

  // A staged tree that is not there: the root goes aside, then straight back.
  auto failed = swap_trees(dir.file("missing"), root, *folder_identity(root), false);
  ASSERT_FALSE(failed);
  // Renaming the missing staged folder fails after root was moved aside, and root is moved back,
  // still holding the new tree.
  EXPECT_EQ(failed.error(), "Failed to move the new app into place: No such file or directory (os error 2)");
  EXPECT_EQ(dir.read("root/bin/quorlix"), "new");
}

// Another folder is put at the root while the package is unpacked (the old tree moved away, a
// folder of someone's files in its place): it is not the tree that was checked, so it is
// neither replaced nor deleted, and the install fails with the tree it found left in place.
TEST_F(TreeInstall, ARootReplacedDuringTheInstallIsLeftAlone) {
  auto bytes = tar_gz({kProgram});
  // The third argument runs during the install; here it moves the real tree out and puts another
  // folder in its place.
  auto r = install_package_tree(bytes, root, [&] {
    fs::rename(root, dir.file("moved"));
    dir.write("root/precious.txt", "someone's");
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "The installed tree " + root + " was replaced by another folder during the update, so the update was not installed");
  EXPECT_EQ(listing(root), std::vector<std::string>{"precious.txt"});
  EXPECT_EQ(dir.read("root/precious.txt"), "someone's");
  EXPECT_EQ(dir.read("moved/bin/quorlix"), "#!/bin/sh\necho old\n");
  // Nothing else beside the two folders: the staging folder is removed as well.
  EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"moved", "root"}));
}

// Both ways of swapping check what came away from the root, and put back a folder that is not
// the one checked, with the staged tree left where it was.
TEST_F(TreeInstall, ASwapPutsBackAFolderThatIsNotTheCheckedTree) {
  for (bool exchange : {true, false}) {
    SCOPED_TRACE(exchange ? "exchange" : "two renames");
    dir.write("staged/bin/quorlix", "new");
    const auto checked = folder_identity(root);
    ASSERT_TRUE(checked);
    // The identity was taken before this move, so the folder now at root no longer matches it.
    fs::rename(root, dir.file("moved"));
    dir.write("root/precious.txt", "someone's");
    auto r = swap_trees(dir.file("staged"), root, *checked, exchange);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              "The installed tree " + root + " was replaced by another folder during the update, so the update was not installed");
    EXPECT_EQ(listing(root), std::vector<std::string>{"precious.txt"});
    EXPECT_EQ(dir.read("staged/bin/quorlix"), "new");
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"moved", "root", "staged"}));
    // Restores the original root and removes the staged tree, so the next pass starts from the
    // same state.
    fs::remove_all(root);
    fs::remove_all(dir.file("staged"));
    fs::rename(dir.file("moved"), root);
  }
}

// A process id that no process has now: a child's, once it has ended and been waited for.
pid_t ended_process() {
  pid_t pid = ::fork();
  // The child exits at once; waiting for it frees its id, so that id names no process.
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// An install killed half way leaves its staging folder (or the old tree set aside) beside the
// tree. The next install removes the folders of that kind that are this user's and whose
// process is gone, and nothing else.
TEST_F(TreeInstall, LeftoversOfInstallsThatDiedAreRemovedAtTheNextInstall) {
  const std::string dead = std::to_string(ended_process());
  // The parent of the test process is still running.
  const std::string running = std::to_string(::getppid());
  const std::string prefix = ".quorlix-update-";
  // A one MiB staging folder of an ended process, which must be removed.
  dir.write(prefix + dead + "-a1b2c3/bin/quorlix", std::string(1 << 20, 'x'));
  // A set-aside old tree of an ended process, which must be removed too.
  dir.write(prefix + dead + "-d4e5f6-old/share/old.txt", "the tree set aside");
  dir.write(prefix + running + "-g7h8i9/bin/quorlix", "an install still running");
  dir.write(prefix + "j1k2l3/bin/quorlix", "no process named: cannot tell");
  dir.write(prefix + dead + "-file", "not a folder we make");
  dir.write(prefix + dead + "-my-backup-of-settings/settings.json", "the user's, named only like ours");
  dir.write(prefix + dead + "-a1b2c3-old-copy/x", "the user's too");
  dir.write("outside/keep.txt", "keep");
  // A link named like a leftover, pointing outside; it must be kept and what it points at left
  // alone.
  fs::create_directory_symlink(dir.file("outside"), dir.file(prefix + dead + "-link"));
  dir.write("keep-me/.quorlix-update-" + dead + "-m4n5o6/x", "not beside the tree");
  std::vector<std::string> kept = {prefix + dead + "-file",
                                   prefix + dead + "-link",
                                   prefix + dead + "-my-backup-of-settings",
                                   prefix + dead + "-a1b2c3-old-copy",
                                   prefix + running + "-g7h8i9",
                                   prefix + "j1k2l3",
                                   "keep-me",
                                   "outside",
                                   "root"};
  // Only a process with effective user id 0 can give a folder another owner, so this case is added
  // only then.
  if (::geteuid() == 0) {
    // Another user's folder is theirs, whatever its name.
    dir.write(prefix + dead + "-p7q8r9/x", "another user's");
    ASSERT_EQ(::chown(dir.file(prefix + dead + "-p7q8r9").c_str(), 65534, 65534), 0);
    kept.push_back(prefix + dead + "-p7q8r9");
  }
  std::sort(kept.begin(), kept.end());

  ASSERT_TRUE(install({kProgram}));
  EXPECT_EQ(dir.read("root/bin/quorlix"), "#!/bin/sh\necho new\n");
  // The listing equals kept: exactly the ended process's staging folder and its old tree were
  // removed.
  EXPECT_EQ(listing(dir.path()), kept);
  EXPECT_EQ(dir.read("outside/keep.txt"), "keep");
  EXPECT_EQ(dir.read(prefix + dead + "-my-backup-of-settings/settings.json"), "the user's, named only like ours");
  EXPECT_TRUE(dir.exists("keep-me/.quorlix-update-" + dead + "-m4n5o6/x"));
}

TEST(RemoveTree, DeletesLinksNotWhatTheyPointAt) {
  TempDir dir;
  dir.write("outside/keep.txt", "keep");
  dir.write("tree/a/b/file", "x");
  // A link inside the tree to a folder outside it.
  fs::create_directory_symlink(dir.file("outside"), dir.file("tree/a/to-outside"));
  // A folder without write permission inside the tree; remove_tree must still delete its file.
  fs::permissions(dir.file("tree/a/b"), fs::perms(0500));
  ASSERT_TRUE(remove_tree(dir.file("tree")));
  EXPECT_FALSE(dir.exists("tree"));
  // The file behind the link survives, so the link itself was removed, not followed.
  EXPECT_EQ(dir.read("outside/keep.txt"), "keep");
}

}  // namespace
}  // namespace quorlix::updater::detail
