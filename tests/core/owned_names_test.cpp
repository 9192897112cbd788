/*
 * Checks owned_folder_process, which reads the process id back out of a folder name made of a
 * prefix, a pid, a dash, six mkdtemp characters and one of the allowed endings, and returns
 * nullopt for any other name. One test round-trips names that mkdtemp really fills in from
 * owned_folder_template. The other lists near misses, so that a user's look-alike folder is never
 * counted as one of ours.
 */
#include "core/owned_names.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

namespace quorlix {
namespace {

TEST(OwnedNames, TheNamesMkdtempMakesAreReadBack) {
  auto dir = std::filesystem::temp_directory_path() / "qx-owned-names-XXXXXX";
  std::string parent = dir.string();
  ASSERT_NE(::mkdtemp(parent.data()), nullptr);
  for (int i = 0; i < 20; ++i) {
    // The template is built for this process, so whatever six characters mkdtemp fills in, the
    // name must read back as getpid().
    std::string made = parent + "/" + owned_folder_template(".quorlix-update-", ::getpid());
    ASSERT_NE(::mkdtemp(made.data()), nullptr);
    auto name = std::filesystem::path(made).filename().string();
    EXPECT_EQ(owned_folder_process(name, ".quorlix-update-"), ::getpid()) << name;
    // The endings {"", "-old"} let the same parser accept the set-aside name as well, and the
    // empty ending keeps the bare name valid.
    EXPECT_EQ(owned_folder_process(name + "-old", ".quorlix-update-", {"", "-old"}), ::getpid()) << name;
  }
  std::filesystem::remove_all(parent);
}

TEST(OwnedNames, OnlyTheExactNamesAreOurs) {
  struct Case {
    const char* name;
    std::optional<pid_t> pid;
  };
  // An accepted pid is a positive decimal with no sign and no leading zero that fits in a 32-bit
  // int, so 2147483648 and longer digit runs match nothing. The six characters must be letters or
  // digits, and they must end the name or be followed by an exact ending.
  const Case cases[] = {
      {".quorlix-update-1234-aB3xYz", 1234},
      {".quorlix-update-1234-aB3xYz-old", 1234},
      {".quorlix-update-1-000000", 1},
      {".quorlix-update-2147483647-ZZZZZZ", 2147483647},
      // A user's folder that only starts like ours.
      {".quorlix-update-1234-my-backup-of-settings", std::nullopt},
      {".quorlix-update-1234-aB3xYz-old-copy", std::nullopt},
      {".quorlix-update-1234-aB3xYz-", std::nullopt},
      {".quorlix-update-1234-aB3xYzQ", std::nullopt},
      {".quorlix-update-1234-aB3xY", std::nullopt},
      {".quorlix-update-1234-aB3x.z", std::nullopt},
      {".quorlix-update-1234-aB3x-z", std::nullopt},
      {".quorlix-update-1234-aB3xY\xC3\xA9", std::nullopt},
      {".quorlix-update-1234-aB3xYz\n", std::nullopt},
      {".quorlix-update-1234-aB3xYz-OLD", std::nullopt},
      // Process ids as the program never writes them.
      {".quorlix-update-01234-aB3xYz", std::nullopt},
      {".quorlix-update-0-aB3xYz", std::nullopt},
      {".quorlix-update--1-aB3xYz", std::nullopt},
      {".quorlix-update-+12-aB3xYz", std::nullopt},
      {".quorlix-update-2147483648-aB3xYz", std::nullopt},
      {".quorlix-update-99999999999999999999-aB3xYz", std::nullopt},
      {".quorlix-update-aB3xYz", std::nullopt},
      {".quorlix-update-1234", std::nullopt},
      {".quorlix-update-1234-", std::nullopt},
      {".quorlix-update-", std::nullopt},
      {"quorlix-update-1234-aB3xYz", std::nullopt},
      {"x.quorlix-update-1234-aB3xYz", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(owned_folder_process(c.name, ".quorlix-update-", {"", "-old"}), c.pid) << c.name;
  // Without "-old" among the endings, the set-aside name is not one.
  EXPECT_FALSE(owned_folder_process(".quorlix-update-1234-aB3xYz-old", ".quorlix-update-"));
  // The prefix is a parameter, so export folders follow the same rule, and any extension after the
  // six characters makes the name foreign.
  EXPECT_EQ(owned_folder_process("quorlix-export-1234-aB3xYz", "quorlix-export-"), 1234);
  EXPECT_FALSE(owned_folder_process("quorlix-export-1234-aB3xYz.html", "quorlix-export-"));
}

}  // namespace
}  // namespace quorlix
