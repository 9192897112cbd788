/*
 * These tests cover AtomicFile, which writes into a temporary file beside a target and then
 * replaces the target, either by rename or by writing into the target in place. Each test gets a
 * fresh directory whose target holds "old". A fault hook, set through
 * detail::set_atomic_file_fault, makes one chosen step return an errno, and TearDown clears it.
 * After each case the test reads the target and lists the directory, so a failed or dropped write
 * must leave the target unchanged and no temporary behind. Other cases cover name collisions,
 * inode-guarded in-place commits and range copies from another descriptor.
 */
#include "core/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "core/descriptor.h"
#include "core/detail/atomic_file_faults.h"

namespace quorlix {
namespace {

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "qx-core-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer itself, so every test works in its own new
    // directory.
    dir_ = ::mkdtemp(pattern.data());
    target_ = dir_ + "/target.txt";
    // The temporary sits in the target's own directory, so the final rename stays within one file
    // system.
    temp_ = dir_ + "/.target.txt.tmp";
    std::ofstream(target_) << "old";
  }
  void TearDown() override {
    // Clearing the hook here keeps a fault set by one test from reaching the next.
    detail::set_atomic_file_fault(nullptr);
    std::filesystem::remove_all(dir_);
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::set<std::string> listing() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) names.insert(e.path().filename().string());
    return names;
  }
  // Writes "new" through every step, stopping at the first failure.
  int replace() {
    // The steps run in order, and the first nonzero errno is returned. commit takes the handle as
    // an rvalue, which consumes it.
    auto file = AtomicFile::create(temp_, target_);
    if (!file) return file.error();
    if (int err = file->write("new", 3)) return err;
    if (int err = file->sync()) return err;
    if (int err = file->set_mode(0640)) return err;
    return std::move(*file).commit();
  }

  std::string dir_, target_, temp_;
};

TEST_F(AtomicFileTest, CommitReplacesTheTargetWithTheFinalMode) {
  ASSERT_EQ(replace(), 0);
  EXPECT_EQ(read(target_), "new");
  struct stat st {};
  ASSERT_EQ(::stat(target_.c_str(), &st), 0);
  // The mask 07777 keeps the permission, setuid, setgid and sticky bits, so this shows that the
  // 0640 set before commit survives the rename.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(listing(), (std::set<std::string>{"target.txt"}));
}

TEST_F(AtomicFileTest, PrivateWhileWrittenAndDeletedWhenDroppedUnkept) {
  {
    auto file = AtomicFile::create(temp_, target_);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->write("partial", 7), 0);
    struct stat st {};
    ASSERT_EQ(::stat(temp_.c_str(), &st), 0);
    // While it is being written, the temporary has kAtomicFileCreationMode, not the mode it will
    // end with.
    EXPECT_EQ(st.st_mode & 07777, kAtomicFileCreationMode);
    // Only `moved` owns the temporary now. When it leaves scope uncommitted, the file is deleted,
    // which the listing below confirms.
    AtomicFile moved = std::move(*file);  // the moved-from handle deletes nothing
  }
  EXPECT_EQ(read(target_), "old");
  EXPECT_EQ(listing(), (std::set<std::string>{"target.txt"}));
}

TEST_F(AtomicFileTest, AnExistingTemporaryIsNeverReused) {
  // create must not take over a file already at the temporary's name: it fails with EEXIST and
  // leaves that file's content as it was.
  std::ofstream(temp_) << "someone else's";
  auto file = AtomicFile::create(temp_, target_);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), EEXIST);
  EXPECT_EQ(read(temp_), "someone else's");
}

TEST_F(AtomicFileTest, AFreshFileStepsOverTakenNames) {
  // Names left by a killed run, under the first counters this one draws.
  for (int n = 0; n < 3; ++n) std::ofstream(dir_ + "/.t-" + std::to_string(n)) << "stale";
  int counter = 0;
  // Each call draws the next counter. With .t-0 to .t-2 taken, create_fresh skips three names and
  // lands on .t-3.
  auto next = [&] { return dir_ + "/.t-" + std::to_string(counter++); };
  {
    auto file = AtomicFile::create_fresh(next, target_);
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->path(), dir_ + "/.t-3");
    ASSERT_EQ(file->write("new", 3), 0);
    ASSERT_EQ(std::move(*file).commit(), 0);
  }
  EXPECT_EQ(read(target_), "new");
  EXPECT_EQ(listing(), (std::set<std::string>{".t-0", ".t-1", ".t-2", "target.txt"}));
  // Skipped names are only stepped over, so their stale content is untouched.
  EXPECT_EQ(read(dir_ + "/.t-0"), "stale");

  // Every name taken: EEXIST after the attempts, each name tried once.
  counter = 0;
  // With Create always reporting EEXIST, counter ends at kAtomicFileCreateAttempts. So next is
  // called once per attempt before create_fresh gives up.
  detail::set_atomic_file_fault([](AtomicFileStep s, const std::string&) { return s == AtomicFileStep::Create ? EEXIST : 0; });
  auto full = AtomicFile::create_fresh(next, target_);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), EEXIST);
  EXPECT_EQ(counter, kAtomicFileCreateAttempts);
  // Any other error ends the attempts at once.
  counter = 0;
  // An error other than EEXIST ends the search after the first name, leaving counter at 1.
  detail::set_atomic_file_fault([](AtomicFileStep s, const std::string&) { return s == AtomicFileStep::Create ? EACCES : 0; });
  auto denied = AtomicFile::create_fresh(next, target_);
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error(), EACCES);
  EXPECT_EQ(counter, 1);
}

TEST_F(AtomicFileTest, AFailureAtEachStepLeavesTheTargetAndNoTemporary) {
  for (auto step :
       {AtomicFileStep::Create, AtomicFileStep::Write, AtomicFileStep::Sync, AtomicFileStep::Permissions, AtomicFileStep::Rename}) {
    // Every faulted step must report the temporary's path, and only the step under test fails,
    // with ENOSPC.
    detail::set_atomic_file_fault([&](AtomicFileStep s, const std::string& path) {
      EXPECT_EQ(path, temp_);
      return s == step ? ENOSPC : 0;
    });
    EXPECT_EQ(replace(), ENOSPC) << static_cast<int>(step);
    EXPECT_EQ(read(target_), "old");
    EXPECT_EQ(listing(), (std::set<std::string>{"target.txt"})) << static_cast<int>(step);
  }
}

// Written in place, the target keeps its inode; a name that holds another file by then (or a
// link) is not written at all.
TEST_F(AtomicFileTest, InPlaceCommitWritesOnlyTheFileItWasMeantFor) {
  struct stat before {};
  ASSERT_EQ(::stat(target_.c_str(), &before), 0);
  // Writes `text`, syncs it, and commits in place against the device from `before` and the inode
  // it is given.
  auto commit = [&](const std::string& text, ino_t inode) {
    auto file = AtomicFile::create(temp_, target_);
    EXPECT_TRUE(file);
    if (!file) return InPlaceCommit{};
    EXPECT_EQ(file->write(text.data(), text.size()), 0);
    EXPECT_EQ(file->sync(), 0);
    return std::move(*file).commit_in_place(before.st_dev, inode);
  };
  // An inode one past the target's stands for a different file. The commit refuses with EAGAIN,
  // keeps no copy, leaves "old" in place and removes the temporary.
  auto other = commit("new", before.st_ino + 1);
  EXPECT_EQ(other.error, EAGAIN);
  EXPECT_FALSE(other.copy_kept);
  EXPECT_EQ(read(target_), "old");
  EXPECT_EQ(listing(), (std::set<std::string>{"target.txt"}));

  // With the matching inode, the bytes go into the target's own inode. The new size of 15 is the
  // length of "the new content".
  auto done = commit("the new content", before.st_ino);
  ASSERT_EQ(done.error, 0);
  EXPECT_EQ(read(target_), "the new content");
  ASSERT_TRUE(done.written);
  EXPECT_EQ(done.written->st_ino, before.st_ino);
  EXPECT_EQ(done.written->st_size, 15);
  EXPECT_EQ(listing(), (std::set<std::string>{"target.txt"}));

  const std::string real = dir_ + "/real.txt";
  std::filesystem::rename(target_, real);
  // The name now holds a symlink to the real file. The commit fails with ELOOP, and the linked
  // file keeps its earlier content.
  std::filesystem::create_symlink(real, target_);
  EXPECT_EQ(commit("through a link", before.st_ino).error, ELOOP);
  EXPECT_EQ(read(real), "the new content");
}

// The kernel copies what it can; where it cannot (a pipe as the source), the count says how far
// it got and the caller writes the rest. A fault at the write step fails the copy like a write.
TEST_F(AtomicFileTest, CopyFromAppendsTheSourceRangeOrSaysHowFarItGot) {
  const std::string source = dir_ + "/source.txt";
  std::ofstream(source) << "0123456789";
  Descriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(in.valid());
  auto file = AtomicFile::create(temp_, target_);
  ASSERT_TRUE(file);
  ASSERT_EQ(file->write("<", 1), 0);
  // After "<", this copies bytes 2 to 6 of "0123456789", which are "23456".
  auto copied = file->copy_from(in.get(), 2, 5);
  ASSERT_TRUE(copied);
  EXPECT_EQ(*copied, 5u);
  // Past the source's end the kernel stops early: the count says so.
  auto short_copy = file->copy_from(in.get(), 8, 5);
  ASSERT_TRUE(short_copy);
  EXPECT_EQ(*short_copy, 2u);

  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  Descriptor pipe_in(ends[0]), pipe_out(ends[1]);
  ASSERT_EQ(write_all(pipe_out.get(), "xyz", 3), 0);
  // The pipe cannot be copied by the kernel here, so the count is 0 and nothing is appended.
  auto from_pipe = file->copy_from(pipe_in.get(), 0, 3);
  ASSERT_TRUE(from_pipe);
  EXPECT_EQ(*from_pipe, 0u);

  // With Write faulted, copy_from returns the errno instead of a count.
  detail::set_atomic_file_fault([](AtomicFileStep s, const std::string&) { return s == AtomicFileStep::Write ? EIO : 0; });
  auto failed = file->copy_from(in.get(), 0, 5);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), EIO);
  detail::set_atomic_file_fault(nullptr);

  ASSERT_EQ(std::move(*file).commit(), 0);
  // The first eight bytes are "<", then "23456", then "89", in the order they were copied.
  EXPECT_EQ(read(target_).substr(0, 8), "<2345689");
}

}  // namespace
}  // namespace quorlix
