/*
 * Tests start-up parsing and the built context: which command-line arguments become file paths and
 * how relative ones are joined to a base folder, which URLs count as local files, and the
 * identity, version, main-window spec, updater settings and per-window permissions that
 * build_context_on_own_thread produces. The permission checks pin down both the commands editor
 * windows may call and the labels they may call them from.
 */
#include <gtest/gtest.h>

#include "shell/startup.h"

namespace quorlix::shell {
namespace {

// Starts at argv's second item, skipping the program name; next_command_line_item advances `it`
// and returns nothing once no path is left, which ends the loop.
std::vector<std::string> paths_of(std::vector<std::string> argv, const std::string& base) {
  std::vector<std::string> out;
  auto it = argv.size() > 1 ? argv.cbegin() + 1 : argv.cend();
  while (auto item = next_command_line_item(it, argv.cend(), base)) out.push_back(item->path);
  return out;
}

TEST(StartupTest, CommandLineSkipsOptionsAndJoinsRelativePaths) {
  EXPECT_EQ(paths_of({"quorlix"}, "/home/a"), std::vector<std::string>{});
  // Items starting with "-", a lone "-" and the empty string are skipped; "notes.md" is joined
  // with the base and "/tmp/x.txt" kept as it is.
  EXPECT_EQ(paths_of({"quorlix", "-psn_0_1234", "--verbose", "-", "", "notes.md", "/tmp/x.txt"}, "/home/a/docs"),
            (std::vector<std::string>{"/home/a/docs/notes.md", "/tmp/x.txt"}));
  // A root base gives "/a.txt" rather than "//a.txt".
  EXPECT_EQ(paths_of({"quorlix", "a.txt"}, "/"), std::vector<std::string>{"/a.txt"});
  // An unreadable current folder leaves relative arguments as they are.
  EXPECT_EQ(paths_of({"quorlix", "a.txt"}, ""), std::vector<std::string>{"a.txt"});
}

TEST(StartupTest, OnlyLocalFileUrlsBecomePaths) {
  // Percent escapes are decoded, an empty host or "localhost" counts as local, and the scheme
  // matches regardless of case.
  EXPECT_EQ(file_url_path("file:///Users/a/b%20c.txt"), std::optional<std::string>("/Users/a/b c.txt"));
  EXPECT_EQ(file_url_path("file://localhost/tmp/x"), std::optional<std::string>("/tmp/x"));
  EXPECT_EQ(file_url_path("FILE:///tmp/x"), std::optional<std::string>("/tmp/x"));
  // Another host name, another scheme, or no path at all each give nullopt.
  EXPECT_EQ(file_url_path("file://server/share/x"), std::nullopt);
  EXPECT_EQ(file_url_path("https://example.com/x.txt"), std::nullopt);
  EXPECT_EQ(file_url_path("file:"), std::nullopt);
  // The system would read "/tmp/a.txt": the URL names no file at all.
  EXPECT_EQ(file_url_path("file:///tmp/a.txt%00.bak"), std::nullopt);
}

TEST(StartupTest, ContextCarriesTheConfiguredWindowAndIdentity) {
  // A failed build reports its message through the assertion.
  auto context = build_context_on_own_thread();
  ASSERT_TRUE(context.has_value()) << context.error();
  EXPECT_EQ(context->product_name, "Quorlix");
  // The one version, from the build; its parts are read back from the text.
  EXPECT_EQ(context->version, kVersion);
  // The three numbers, joined with dots, must give back the version text exactly.
  EXPECT_EQ(
      std::to_string(context->version_major) + "." + std::to_string(context->version_minor) + "." + std::to_string(context->version_patch),
      context->version);
  EXPECT_EQ(context->identifier, "com.quorlix.app");
  ASSERT_EQ(context->windows.size(), 1u);
  const auto& main = context->windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.title, "Quorlix");
  EXPECT_EQ(std::make_pair(main.width, main.height), std::make_pair(1100, 720));
  EXPECT_EQ(std::make_pair(main.min_width, main.min_height), std::make_pair(480, 320));
  EXPECT_TRUE(context->updater.endpoints.at(0).ends_with("latest.json"));
  // Only the length of the updater's key is checked here.
  EXPECT_EQ(context->updater.pubkey.size(), 152u);
  // Editor windows reach exactly the host commands the page uses; nothing else, nowhere else.
  const auto& p = context->permissions;
  // Each command is allowed both for "main" and for a numbered further window such as "window-7",
  // and denied for an export label such as "quorlix-export-1".
  for (const char* key : {"plugin:event|listen", "plugin:event|unlisten", "plugin:window|close", "plugin:window|destroy",
                          "plugin:dialog|open", "plugin:dialog|save"}) {
    EXPECT_TRUE(p.allows(key, "main")) << key;
    EXPECT_TRUE(p.allows(key, "window-7")) << key;
    EXPECT_FALSE(p.allows(key, "quorlix-export-1")) << key;
  }
  // File reads and writes, update checks, URL opening and title changes stay denied even for main.
  for (const char* key :
       {"plugin:fs|read_text_file", "plugin:fs|write_text_file", "plugin:updater|check", "plugin:opener|open_url", "plugin:window|title"})
    EXPECT_FALSE(p.allows(key, "main")) << key;
}

}  // namespace
}  // namespace quorlix::shell
