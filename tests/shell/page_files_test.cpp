/*
 * Checks the page files stored in the program against the page build directory QUORLIX_PAGE_DIST.
 * It also checks how serve maps a request URL to a stored key and content type. lookup fetches
 * stored bytes by key, keys lists the stored keys, and content_type_for picks a type from the
 * extension.
 */
#include "shell/page_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace quorlix::page_files {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Returns the first stored key under /assets/ ending in .js, in the order keys() gives, or an
// empty string if there is none.
std::string main_script_key() {
  for (const auto& k : keys())
    if (k.starts_with("/assets/") && k.ends_with(".js")) return k;
  return {};
}

TEST(PageFilesTest, TableEqualsThePageBuildByteForByte) {
  const fs::path dist = QUORLIX_PAGE_DIST;
  std::set<std::string> built;
  for (const auto& e : fs::recursive_directory_iterator(dist)) {
    if (!e.is_regular_file()) continue;
    // A file at dist/assets/x.js is expected under the key "/assets/x.js": a leading slash and
    // forward separators.
    std::string key = "/" + fs::relative(e.path(), dist).generic_string();
    built.insert(key);
    auto stored = lookup(key);
    ASSERT_TRUE(stored.has_value()) << key;
    EXPECT_EQ(*stored, read_file(e.path())) << key;
  }
  auto stored_keys = keys();
  EXPECT_EQ(std::set<std::string>(stored_keys.begin(), stored_keys.end()), built);
  EXPECT_TRUE(built.contains("/index.html"));
}

TEST(PageFilesTest, RequestsMapToFilesAsTheSchemeServesThem) {
  const std::string script = main_script_key();
  ASSERT_FALSE(script.empty());
  std::string upper = script;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Replaces the character just after "/assets/" (byte 8) with its %XX form; for "/assets/a-1.js"
  // that gives "/assets/%61-1.js".
  std::string encoded = script;
  encoded.replace(encoded.find("/assets/") + 8, 1,
                  "%" + std::string(1, "0123456789ABCDEF"[script[8] >> 4]) + std::string(1, "0123456789ABCDEF"[script[8] & 15]));
  struct Case {
    std::string url;
    std::string key;
  };
  const Case cases[] = {
      {"quorlix://localhost/", "/index.html"},
      {"quorlix://localhost", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"quorlix://localhost/index.html?restoreWindow=2", "/index.html"},
      {"quorlix://localhost/index.html#top", "/index.html"},
      {"quorlix://localhost/index", "/index.html"},  // ".html" appended
      {"quorlix://localhost" + script, script},
      {"quorlix://localhost" + script + "/", script},  // one trailing slash dropped
      {"quorlix://localhost" + encoded, script},       // percent-encoding decoded
      {"quorlix://localhost" + upper, "/index.html"},  // keys are case-sensitive
      {"quorlix://localhost/no/such/file.js", "/index.html"},
  };
  for (const auto& c : cases) {
    auto served = serve(c.url);
    ASSERT_TRUE(served.has_value()) << c.url;
    EXPECT_EQ(served->key, c.key) << c.url;
  }
  EXPECT_EQ(serve("quorlix://localhost" + script)->content_type, "text/javascript");
  EXPECT_EQ(serve("/")->content_type, "text/html");
}

TEST(PageFilesTest, ContentTypesByExtension) {
  EXPECT_EQ(content_type_for("/index.html"), "text/html");
  EXPECT_EQ(content_type_for("/assets/a-1.js"), "text/javascript");
  EXPECT_EQ(content_type_for("/assets/a-1.css"), "text/css");
  EXPECT_EQ(content_type_for("/assets/f-1.woff2"), "font/woff2");
  EXPECT_EQ(content_type_for("/assets/f-1.woff"), "font/woff");
  // The dot in "assets.d" belongs to a folder name, so the last component has no extension.
  EXPECT_EQ(content_type_for("/assets.d/noext"), "application/octet-stream");
}

TEST(PageFilesTest, UnknownKeysLookUpNothing) {
  EXPECT_FALSE(lookup("/nope").has_value());
  EXPECT_FALSE(lookup("index.html").has_value());  // keys start with "/"
  EXPECT_FALSE(lookup("").has_value());
}

}  // namespace
}  // namespace quorlix::page_files
