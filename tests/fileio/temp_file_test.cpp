// Temporary files beside a target: content, names, permissions, links, and that no failure at
// any step leaves the target changed or a temporary file behind.
#include "fileio/temp_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "file_identity.h"
#include "save_fixtures.h"
#include "temp_dir.h"

using namespace quorlix;
using namespace quorlix::fileio;
using namespace quorlix::fileio::testing;
using quorlix::AtomicFileStep;

namespace {

ByteView view(const std::string& s) { return ByteView(s); }

std::string save(const std::string& target, const std::string& content) {
  auto temp = write_temp_beside({}, 0, 0, view(content), target, std::nullopt);
  if (!temp) return temp.error();
  auto done = replace_with_temp(std::move(*temp));
  return done ? "" : done.error();
}

TEST(TempFileName, FormAndShortening) {
  EXPECT_EQ(temp_file_name("notes.md", 4242, 7, 255), ".notes.md.quorlix-save-4242-7.tmp");
  const std::string suffix = ".quorlix-save-1-2.tmp";
  // A name that would pass the limit is cut, never inside a character ("é" is two bytes).
  std::string long_name(250, 'a');
  auto cut = temp_file_name(long_name, 1, 2, 255);
  EXPECT_EQ(cut.size(), 255u);
  EXPECT_EQ(cut, "." + std::string(255 - 1 - suffix.size(), 'a') + suffix);
  std::string accented;
  for (int i = 0; i < 200; ++i) accented += "\xC3\xA9";
  auto cut2 = temp_file_name(accented, 1, 2, 255);
  EXPECT_LE(cut2.size(), 255u);
  const std::string name_part = cut2.substr(1, cut2.size() - 1 - suffix.size());
  EXPECT_EQ(name_part.size() % 2, 0u) << "cut inside a character";
  EXPECT_EQ(name_part, accented.substr(0, name_part.size()));
}

TEST(TempFile, WritesPrefixRegionSuffix) {
  TempDir dir;
  struct Case {
    std::string base;
    std::uint64_t start, end;
    std::string region, want;
  } cases[] = {
      {"", 0, 0, "whole text", "whole text"},
      {"abcdef", 2, 4, "XYZ", "abXYZef"},
      {"abcdef", 0, 6, "", ""},
      {"abcdef", 6, 6, "!", "abcdef!"},
  };
  for (const auto& c : cases) {
    auto target = dir.write("t.txt", "old");
    auto temp = write_temp_beside(view(c.base), c.start, c.end, view(c.region), target, std::nullopt);
    ASSERT_TRUE(temp) << temp.error();
    EXPECT_EQ(read_file(temp->path()), c.want);
    EXPECT_EQ(read_file(target), "old") << "the target is untouched before the rename";
    ASSERT_TRUE(replace_with_temp(std::move(*temp)));
    EXPECT_EQ(read_file(target), c.want);
    EXPECT_EQ(listing(dir.path()), std::set<std::string>{"t.txt"});
  }
}

TEST(TempFile, LargePiecesStreamThroughTheBuffer) {
  TempDir dir;
  std::string base(3 * 1'048'576 + 17, '\0');
  for (std::size_t i = 0; i < base.size(); ++i) base[i] = static_cast<char>('a' + i % 23);
  std::string big_region(1'048'576 + 5, 'R');
  auto target = dir.file("big.bin");
  // A copy: start = end = 1 MiB with an empty region.
  auto temp = write_temp_beside(view(base), 1'048'576, 1'048'576, {}, target, std::nullopt);
  ASSERT_TRUE(temp);
  EXPECT_EQ(read_file(temp->path()), base);
  // A region larger than the buffer between two small pieces.
  auto temp2 = write_temp_beside(view(base), 10, base.size() - 10, view(big_region), target, std::nullopt);
  ASSERT_TRUE(temp2);
  EXPECT_EQ(read_file(temp2->path()), base.substr(0, 10) + big_region + base.substr(base.size() - 10));
}

// With a descriptor on the base's file the large pieces are copied by the kernel; the result is
// the same bytes, and a disk error during that copy still fails the write.
TEST(TempFile, KernelCopyOfTheBase) {
  TempDir dir;
  std::string base(3 * 1'048'576 + 101, '\0');
  for (std::size_t i = 0; i < base.size(); ++i) base[i] = static_cast<char>('A' + i % 29);
  auto source = dir.write("source.bin", base);
  int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::string region = "new window\n";
  const std::uint64_t start = 1'048'576 + 7, end = 2 * 1'048'576 + 3;
  auto temp = write_temp_beside(view(base), start, end, view(region), dir.file("out.bin"), std::nullopt, fd);
  ASSERT_TRUE(temp) << temp.error();
  EXPECT_EQ(read_file(temp->path()), base.substr(0, start) + region + base.substr(end));
  {
    FaultScope scope([](AtomicFileStep step, const std::string&) { return step == AtomicFileStep::Write ? ENOSPC : 0; });
    auto failed = write_temp_beside(view(base), start, end, view(region), dir.file("out.bin"), std::nullopt, fd);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "writing the temporary file failed: No space left on device (os error 28)");
  }
  ::close(fd);
  EXPECT_EQ(listing(dir.path()).size(), 2u) << "only the source and the first temporary file";
}

TEST(TempFile, NamedBesideTheTargetWithFreshCounters) {
  TempDir dir;
  auto target = dir.file("notes.md");
  auto a = write_temp_beside({}, 0, 0, view("a"), target, std::nullopt);
  auto b = write_temp_beside({}, 0, 0, view("b"), target, std::nullopt);
  ASSERT_TRUE(a && b);
  const std::string prefix = ".notes.md.quorlix-save-" + std::to_string(::getpid()) + "-";
  const auto name_a = std::filesystem::path(a->path()).filename().string();
  const auto name_b = std::filesystem::path(b->path()).filename().string();
  EXPECT_EQ(name_a.rfind(prefix, 0), 0u) << name_a;
  EXPECT_NE(name_a, name_b);
  EXPECT_EQ(std::filesystem::path(a->path()).parent_path(), dir.path());
}

// A killed run with the same process id (in a container it is often 1) leaves temporary files
// under the very names the next run would take: they are stepped over and left alone.
TEST(TempFile, StaleTemporaryNamesAreSteppedOver) {
  TempDir dir;
  auto target = dir.write("notes.md", "old");
  std::uint64_t next = 0;
  {
    auto probe = write_temp_beside({}, 0, 0, view("probe"), target, std::nullopt);
    ASSERT_TRUE(probe);
    const auto name = std::filesystem::path(probe->path()).filename().string();
    const auto dash = name.rfind('-');
    next = std::stoull(name.substr(dash + 1, name.size() - dash - 1 - 4)) + 1;
  }
  std::set<std::string> stale;
  for (std::uint64_t c = next; c < next + 3; ++c) {
    const auto name = temp_file_name("notes.md", ::getpid(), c, 255);
    dir.write(name, "stale");
    stale.insert(name);
  }
  EXPECT_EQ(save(target, "new"), "");
  EXPECT_EQ(read_file(target), "new");
  auto names = stale;
  names.insert("notes.md");
  EXPECT_EQ(listing(dir.path()), names);
  for (const auto& s : stale) EXPECT_EQ(read_file(dir.file(s)), "stale");
}

TEST(TempFile, DroppedUnkeptIsDeleted) {
  TempDir dir;
  {
    auto temp = write_temp_beside({}, 0, 0, view("x"), dir.file("t"), std::nullopt);
    ASSERT_TRUE(temp);
    EXPECT_EQ(listing(dir.path()).size(), 1u);
  }
  EXPECT_TRUE(listing(dir.path()).empty());
}

TEST(TempFile, NewFileGetsDefaultPermissions) {
  TempDir dir;
  const mode_t mask = ::umask(022);
  auto target = dir.file("new.md");
  EXPECT_EQ(save(target, "hi"), "");
  ::umask(mask);
  EXPECT_EQ(read_file(target), "hi");
  EXPECT_EQ(mode_of(target), 0644u);
}

TEST(TempFile, FallbackModeForANewFile) {
  TempDir dir;
  auto target = dir.file("copy.md");
  auto temp = write_temp_beside({}, 0, 0, view("x"), target, mode_t{0640});
  ASSERT_TRUE(temp);
  ASSERT_TRUE(replace_with_temp(std::move(*temp)));
  EXPECT_EQ(mode_of(target), 0640u);
}

TEST(TempFile, PermissionsOfTheTargetAreKept) {
  for (mode_t mode : {mode_t{0600}, mode_t{0444}, mode_t{0755}}) {
    TempDir dir;
    auto target = dir.write("t", "old");
    ASSERT_EQ(::chmod(target.c_str(), mode), 0);
    // While the content is written the file is private, whatever the target's mode.
    mode_t seen_while_writing = 07777;
    FaultScope scope([&](AtomicFileStep step, const std::string& temp) {
      if (step == AtomicFileStep::Write) seen_while_writing = mode_of(temp);
      return 0;
    });
    EXPECT_EQ(save(target, "new"), "");
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(mode_of(target), mode);
    EXPECT_EQ(seen_while_writing & 077, 0u) << std::oct << seen_while_writing;
  }
}

TEST(TempFile, SymbolicLinkStaysALink) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "real");
  auto real = dir.write("real/doc.txt", "old");
  auto link = dir.file("link.txt");
  std::filesystem::create_symlink(real, link);
  std::string temp_folder;
  FaultScope scope([&](AtomicFileStep step, const std::string& temp) {
    if (step == AtomicFileStep::Create) temp_folder = std::filesystem::path(temp).parent_path().filename().string();
    return 0;
  });
  EXPECT_EQ(save(link, "new"), "");
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(read_file(real), "new");
  EXPECT_EQ(temp_folder, "real");
  EXPECT_EQ(listing(dir.path() / "real"), std::set<std::string>{"doc.txt"});
}

// A link whose file does not exist yet is saved as a live one is: the file is created where the
// link leads and the link stays. Relative links are read from the link's own folder, which a
// linked folder on the way makes different from the folder the path names.
TEST(TempFile, DanglingLinksLeadToTheFileTheyName) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link, what it holds
    std::string save;                                        // the path saved, in the scratch folder
    std::string created;                                     // the file that must hold the text
  } cases[] = {
      {"absolute", {{"link.txt", "{dir}/real/new.txt"}}, "link.txt", "real/new.txt"},
      {"relative to the link's folder", {{"real/link.txt", "new.txt"}}, "real/link.txt", "real/new.txt"},
      {"relative with a parent step", {{"real/link.txt", "../up.txt"}}, "real/link.txt", "up.txt"},
      {"through a linked folder", {{"alias", "real/deep"}, {"real/deep/link.txt", "../made.txt"}}, "alias/link.txt", "real/made.txt"},
      {"a chain", {{"l1", "real/l2"}, {"real/l2", "deep/l3"}, {"real/deep/l3", "../end.txt"}}, "l1", "real/end.txt"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "real" / "deep");
    std::set<std::string> links;
    for (auto [link, text] : c.links) {
      if (auto at = text.find("{dir}"); at != std::string::npos) text.replace(at, 5, dir.path().string());
      std::filesystem::create_symlink(text, dir.file(link));
      links.insert(link);
    }
    EXPECT_EQ(save(dir.file(c.save), "text"), "") << c.name;
    EXPECT_EQ(read_file(dir.file(c.created)), "text") << c.name;
    for (const auto& link : links) EXPECT_TRUE(std::filesystem::is_symlink(dir.file(link))) << c.name << ": " << link;
    std::set<std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
      if (!e.is_symlink() && !e.is_directory()) files.insert(std::filesystem::relative(e.path(), dir.path()).string());
    EXPECT_EQ(files, std::set<std::string>{c.created}) << c.name << ": no temporary file left, nothing else made";
  }
}

TEST(TempFile, DanglingLinksThatCannotLeadAnywhere) {
  TempDir dir;
  auto missing_folder = dir.file("lost.txt");
  std::filesystem::create_symlink("nowhere/new.txt", missing_folder);
  auto loop_a = dir.file("a"), loop_b = dir.file("b");
  std::filesystem::create_symlink("b", loop_a);
  std::filesystem::create_symlink("a", loop_b);
  EXPECT_EQ(save(missing_folder, "x"),
            "cannot resolve " + missing_folder + ": it links to " + dir.file("nowhere/new.txt") + ", whose folder does not exist");
  EXPECT_EQ(save(loop_a, "x"), "cannot resolve " + loop_a + ": Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"a", "b", "lost.txt"}));
  EXPECT_TRUE(std::filesystem::is_symlink(missing_folder));
}

TEST(TempFile, BareNameUsesTheCurrentFolder) {
  TempDir dir;
  const auto here = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const std::string err = save("bare.txt", "x");
  std::filesystem::current_path(here);
  EXPECT_EQ(err, "");
  EXPECT_EQ(read_file(dir.file("bare.txt")), "x");
}

TEST(TempFile, LongTargetNameStillSaves) {
  TempDir dir;
  auto target = dir.file(std::string(240, 'n') + ".txt");
  EXPECT_EQ(save(target, "long"), "");
  EXPECT_EQ(read_file(target), "long");
  EXPECT_EQ(listing(dir.path()).size(), 1u);
}

TEST(TempFile, UnresolvableTarget) {
  TempDir dir;
  auto file = dir.write("plain", "x");
  auto r = write_temp_beside({}, 0, 0, view("y"), file + "/inner", std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "cannot resolve " + file + "/inner: Not a directory (os error 20)");
}

// Root ignores folder permissions, so the attempt runs in a child that has given them up.
TEST(TempFile, ReadOnlyFolderRefusesCreation) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "ro");
  auto target = dir.write("ro/t.txt", "old");
  ASSERT_EQ(::chmod(target.c_str(), 0666), 0);
  ASSERT_EQ(::chmod((dir.path() / "ro").c_str(), 0555), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  // As the user when run by root; a user who is not root stays who it is (0: no switch).
  const uid_t user = ::geteuid() == 0 ? kNobody : 0;
  const std::string text = in_child_as(user, user, [&] {
    auto r = write_temp_beside({}, 0, 0, ByteView(std::string_view("new")), target, std::nullopt);
    return r ? std::string("written") : r.error();
  });
  EXPECT_EQ(text, "cannot create a temporary file next to " + target + ": Permission denied (os error 13)");
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(listing(dir.path() / "ro"), std::set<std::string>{"t.txt"});
  ::chmod((dir.path() / "ro").c_str(), 0755);
}

TEST(TempFile, FailureAtEachStepLeavesTheTargetAndNoTemporary) {
  struct Case {
    AtomicFileStep step;
    int err;
    std::string text;  // with {target} standing for the resolved target
  } cases[] = {
      {AtomicFileStep::Create, EEXIST, "cannot create a temporary file next to {target}: File exists (os error 17)"},
      {AtomicFileStep::Write, ENOSPC, "writing the temporary file failed: No space left on device (os error 28)"},
      {AtomicFileStep::Sync, EIO, "writing the temporary file failed: Input/output error (os error 5)"},
      {AtomicFileStep::Permissions, EPERM, "cannot copy file permissions: Operation not permitted (os error 1)"},
      {AtomicFileStep::Rename, EXDEV, "cannot replace {target}: Invalid cross-device link (os error 18)"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto target = dir.write("doc.txt", "precious");
    const auto before = mtime_of(target);
    FaultScope scope([&](AtomicFileStep step, const std::string&) { return step == c.step ? c.err : 0; });
    std::string want = c.text;
    if (auto at = want.find("{target}"); at != std::string::npos) want.replace(at, 8, std::filesystem::canonical(target).string());
    EXPECT_EQ(save(target, "replacement"), want);
    EXPECT_EQ(read_file(target), "precious");
    EXPECT_EQ(mtime_of(target).tv_nsec, before.tv_nsec);
    EXPECT_EQ(listing(dir.path()), std::set<std::string>{"doc.txt"});
  }
}

// ---- What the file is: who may replace it, its owner and group, attributes, ACLs and links.

// A folder anyone may write in (not sticky, so that a replacement of another's file is allowed).
struct SharedFolder {
  TempDir dir;
  SharedFolder() { ::chmod(dir.path().c_str(), 0777); }
  std::string make(const std::string& name, const std::string& bytes, uid_t owner, gid_t group, mode_t mode) const {
    auto path = dir.write(name, bytes);
    if (::chown(path.c_str(), owner, group) != 0 || ::chmod(path.c_str(), mode) != 0) ADD_FAILURE() << "cannot set up " << name;
    return path;
  }
};

// A file the user may not write is refused, with the system's text, before anything is written;
// a read-only file of the user's own may be replaced (its mode stays), but not when it has other
// links, which are written in place.
TEST(TempFileOwnership, AFileTheUserMayNotWriteIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make files of two owners and to act as another user";
  struct Case {
    const char* name;
    uid_t owner;
    mode_t mode;
    bool second_link;
    std::optional<std::string> acl;
    bool refused;
  } cases[] = {
      {"root's 0644 file", 0, 0644, false, std::nullopt, true},
      {"an ACL that lets the user read only", 0, 0666, false, acl_with(kNobody, 4), true},
      {"own read-only file with another link", kNobody, 0444, true, std::nullopt, true},
      {"own read-only file", kNobody, 0444, false, std::nullopt, false},
      {"an ACL that lets the user write", 0, 0640, false, acl_with(kNobody, 6), false},
  };
  for (const auto& c : cases) {
    SharedFolder folder;
    auto target = folder.make("doc.txt", "old", c.owner, c.owner, c.mode);
    if (c.acl) {
      ASSERT_EQ(::setxattr(target.c_str(), "system.posix_acl_access", c.acl->data(), c.acl->size(), 0), 0) << c.name;
    }
    if (c.second_link) {
      ASSERT_EQ(::link(target.c_str(), folder.dir.file("other.txt").c_str()), 0);
    }
    const auto names = listing(folder.dir.path());
    const auto before = identity_of(target);
    // The refusal comes before the temporary file: a seam that records every step sees none.
    const std::string got = in_child_as(kNobody, kNobody, [&] {
      std::string steps;
      FaultScope scope([&](AtomicFileStep, const std::string&) {
        steps += "step ";
        return 0;
      });
      auto r = save(target, "mine");
      return r.empty() ? "saved" : r + (steps.empty() ? "" : " after " + steps);
    });
    if (c.refused) {
      EXPECT_EQ(got, "cannot replace " + target + ": Permission denied (os error 13)") << c.name;
      EXPECT_EQ(read_file(target), "old") << c.name;
    } else {
      EXPECT_EQ(got, "saved") << c.name;
      EXPECT_EQ(read_file(target), "mine") << c.name;
    }
    auto after = identity_of(target);
    if (!c.refused) after.inode = before.inode;  // a replacement is a new file; everything else stays
    EXPECT_EQ(after, before) << c.name;
    EXPECT_EQ(listing(folder.dir.path()), names) << c.name;
  }
}

// Owner, group, mode, extended attributes and ACLs stay, saved by root or by the unprivileged
// user. Where the saver may not give the new file the owner or group, and wherever the file has
// other links, it is written in place: the same inode, so the other links see the new text.
TEST(TempFileOwnership, WhatTheFileIsOutlivesTheSave) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make files of two owners and to act as another user";
  struct Case {
    const char* name;
    uid_t owner;
    gid_t group;
    mode_t mode;
    bool second_link;
    std::map<std::string, std::string> attributes;
    bool folder_default_acl;  // the folder hands new files an ACL the target does not have
  } cases[] = {
      {"the user's file", kNobody, kNobody, 0640, false, {}, false},
      {"root's writable file", 0, 0, 0666, false, {}, false},
      {"the user's file in root's group", kNobody, 0, 0664, false, {}, false},
      {"attributes and an ACL",
       kNobody,
       kNobody,
       0640,
       false,
       {{"user.origin", "camera"}, {"user.empty", ""}, {"system.posix_acl_access", acl_with(4242, 4)}},
       false},
      {"a second hard link", kNobody, kNobody, 0644, true, {}, false},
      {"root's file with a second link and attributes", 0, 0, 0666, true, {{"user.origin", "scanner"}}, false},
      {"no ACL in a folder that hands one out", kNobody, kNobody, 0644, false, {}, true},
  };
  const struct Saver {
    const char* name;
    uid_t uid;
  } savers[] = {{"root", 0}, {"the user", kNobody}};
  for (const auto& saver : savers) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", saved by " + saver.name);
      SharedFolder folder;
      auto target = folder.make("doc.txt", "old content", c.owner, c.group, c.mode);
      for (const auto& [name, value] : c.attributes)
        ASSERT_EQ(::setxattr(target.c_str(), name.c_str(), value.data(), value.size(), 0), 0) << name << ": " << std::strerror(errno);
      if (c.second_link) {
        ASSERT_EQ(::link(target.c_str(), folder.dir.file("other.txt").c_str()), 0);
      }
      if (c.folder_default_acl) {
        const auto acl = acl_with(4242, 6);
        ASSERT_EQ(::setxattr(folder.dir.path().c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0), 0);
      }
      const auto names = listing(folder.dir.path());
      const auto before = identity_of(target);

      EXPECT_EQ(in_child_as(saver.uid, saver.uid, [&] { return save(target, "new"); }), "");
      EXPECT_EQ(read_file(target), "new");
      auto after = identity_of(target);
      const bool owner_kept_by_rename = saver.uid == 0 || (c.owner == kNobody && c.group == kNobody);
      const bool in_place = c.second_link || !owner_kept_by_rename;
      EXPECT_EQ(after.inode == before.inode, in_place) << "written in place: " << in_place;
      after.inode = before.inode;
      EXPECT_EQ(after, before);
      if (c.second_link) {
        EXPECT_EQ(read_file(folder.dir.file("other.txt")), "new");
      }
      EXPECT_EQ(listing(folder.dir.path()), names) << "no temporary file left";
    }
  }
}

// The set-id bits and a file capability grant the old content's privileges to whoever runs the
// file: a save carries neither onto new content, renamed or written in place, by root or by the
// user. Everything else of the file stays.
TEST(TempFileOwnership, PrivilegesOfTheOldContentAreNotCarriedOver) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make files of two owners and to act as another user";
  const std::string capability = net_raw_capability();
  struct Case {
    const char* name;
    uid_t owner;
    mode_t mode;
    bool second_link;
    bool with_capability;
  } cases[] = {
      {"the user's setuid program", kNobody, 04755, false, false},
      {"root's setuid and setgid program anyone may write", 0, 06777, false, false},
      {"root's setuid program with a second link", 0, 04777, true, false},
      {"the user's setgid file", kNobody, 02775, false, false},
      {"a sticky, setgid file without group execution", kNobody, 03664, false, false},
      {"root's program with a capability", 0, 0777, false, true},
      {"root's program with a capability and a second link", 0, 0777, true, true},
  };
  for (uid_t saver : {uid_t{0}, kNobody}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (saver == 0 ? ", saved by root" : ", saved by the user"));
      SharedFolder folder;
      auto target = folder.make("run", "#!/bin/sh\necho old\n", c.owner, c.owner, c.mode);
      if (c.with_capability) {
        ASSERT_EQ(::setxattr(target.c_str(), "security.capability", capability.data(), capability.size(), 0), 0) << std::strerror(errno);
      }
      if (c.second_link) {
        ASSERT_EQ(::link(target.c_str(), folder.dir.file("other").c_str()), 0);
      }
      auto expected = identity_of(target);
      EXPECT_EQ(in_child_as(saver, saver, [&] { return save(target, "#!/bin/sh\necho new\n"); }), "");
      EXPECT_EQ(read_file(target), "#!/bin/sh\necho new\n");
      auto after = identity_of(target);
      expected.inode = after.inode;
      expected.mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
      expected.attributes.erase("security.capability");
      EXPECT_EQ(after, expected);
    }
  }
}

// Written in place, the new content is complete and flushed beside the file before the file
// changes, and stays there until the file is complete: a crash (or a failure) half-way leaves it.
TEST(TempFileInPlace, TheWholeNewContentWaitsBesideTheFile) {
  struct Case {
    const char* name;
    int fail_at;  // the Overwrite step (1: before the first piece, 2: before the length is cut)
    bool killed;  // the process dies there instead of failing
  } cases[] = {
      {"killed after the content went in, before the old tail was cut", 2, true},
      {"failing there", 2, false},
      {"failing before the file changed", 1, false},
  };
  const std::string old_text(3000, 'o'), new_text = "the new and shorter text\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto target = dir.write("doc.txt", old_text);
    ASSERT_EQ(::link(target.c_str(), dir.file("other.txt").c_str()), 0);  // so that the save writes in place
    const std::string got = in_child_as(0, 0, [&] {
      int step = 0;
      FaultScope scope([&](AtomicFileStep s, const std::string&) {
        if (s != AtomicFileStep::Overwrite || ++step != c.fail_at) return 0;
        if (c.killed) _exit(0);
        return EIO;
      });
      return save(target, new_text);
    });
    std::set<std::string> temporaries;
    for (const auto& name : listing(dir.path()))
      if (name != "doc.txt" && name != "other.txt") temporaries.insert(name);
    if (c.fail_at == 1) {
      EXPECT_EQ(got, "cannot replace " + target + ": Input/output error (os error 5)");
      EXPECT_EQ(read_file(target), old_text);
      EXPECT_TRUE(temporaries.empty());
      continue;
    }
    ASSERT_EQ(temporaries.size(), 1u);
    const auto copy = dir.file(*temporaries.begin());
    if (!c.killed) {
      EXPECT_EQ(got, "cannot replace " + target + ": Input/output error (os error 5); the whole new content is kept in " + copy);
    }
    EXPECT_EQ(read_file(copy), new_text);
    EXPECT_EQ(mode_of(copy), kAtomicFileCreationMode);
    EXPECT_EQ(read_file(target).substr(0, new_text.size()), new_text) << "the file is half written";
  }
}

}  // namespace
