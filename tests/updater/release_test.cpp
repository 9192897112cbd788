/*
 * Checks how parse_release reads a release document for one machine key. It takes the key's
 * platform entry, preferring the "-tar" variant, or else the top-level fields, and it refuses each
 * malformed or unsafe field with its own message. Notes are kept as written, the date is rewritten
 * in one form, and null notes or dates read as absent. compiled_release_key is compared with the
 * compiler's own target macros. Last come content_length_value, which reads a decimal size, and
 * status_text, which joins a status code to its reason phrase.
 */
#include "updater/detail/release.h"

#include <gtest/gtest.h>

#include "updater/config.h"
#include "updater/detail/http.h"

namespace quorlix::updater::detail {
namespace {

// A valid platform entry, spliced into several documents; the first case expects its url back
// unchanged.
constexpr const char* kEntry = R"({"url": "https://example.org/q.tar.gz", "signature": "c2ln"})";

// Adds the outer braces, so each case lists only the members.
std::string doc(const std::string& fields) { return "{" + fields + "}"; }

TEST(ReleaseDocument, ReadsThePlatformEntryOrTheTopLevel) {
  // Among the cases: the "-tar" entry wins even though it is listed second, and the https check
  // ignores letter case. A number given as the version reads as no version. Trailing text and
  // arrays nested 100000 deep are both refused as not JSON, while valid JSON that is not an object
  // gets its own message.
  struct Case {
    std::string body;
    std::string url;    // expected, or empty when refused
    std::string error;  // expected when refused
  } cases[] = {
      {doc(R"("version": "1.0.0", "platforms": {"linux-x86_64": )" + std::string(kEntry) + "}"), "https://example.org/q.tar.gz", ""},
      {doc(R"("version": "1.0.0", "platforms": {"linux-x86_64": {"url": "https://b/", "signature": "s"}, "linux-x86_64-tar": {"url": "https://a/", "signature": "s"}})"),
       "https://a/", ""},
      {doc(R"("version": "1.0.0", "url": "HTTPS://top/level", "signature": "s")"), "HTTPS://top/level", ""},
      {doc(R"("version": "1.0.0", "platforms": {"darwin-x86_64": )" + std::string(kEntry) + "}"), "",
       "the release document has no entry for linux-x86_64"},
      {doc(R"("version": "1.0.0")"), "", "the release document has no entry for linux-x86_64"},
      {doc(R"("version": "1.0.0", "platforms": [])"), "", "`platforms` of the release document is not an object"},
      {doc(R"("version": "1.0.0", "platforms": {"linux-x86_64": "x"})"), "",
       "the entry linux-x86_64 of the release document is not an object"},
      {doc(R"("version": "1.0.0", "platforms": {"linux-x86_64": {"url": "http://example.org/q", "signature": "s"}})"), "",
       "the package URL for linux-x86_64 is not https: http://example.org/q"},
      {doc(R"("version": "1.0.0", "platforms": {"linux-x86_64": {"url": "file:///etc/passwd", "signature": "s"}})"), "",
       "the package URL for linux-x86_64 is not https: file:///etc/passwd"},
      {doc(R"("version": "1.0.0", "platforms": {"linux-x86_64": {"signature": "s"}})"), "",
       "the release document has no package URL for linux-x86_64"},
      {doc(R"("version": "1.0.0", "platforms": {"linux-x86_64": {"url": "https://x/"}})"), "",
       "the release document has no signature for linux-x86_64"},
      {doc(R"("version": "1.0", "url": "https://x/", "signature": "s")"), "", "the release version `1.0` is not a semantic version"},
      {doc(R"("version": "v1.0.0", "url": "https://x/", "signature": "s")"), "", "the release version `v1.0.0` is not a semantic version"},
      {doc(R"("version": 1, "url": "https://x/", "signature": "s")"), "", "the release document has no version"},
      {doc(R"("url": "https://x/", "signature": "s")"), "", "the release document has no version"},
      {doc(R"("version": "1.0.0", "notes": 5, "url": "https://x/", "signature": "s")"), "", "`notes` of the release document is not text"},
      {doc(R"("version": "1.0.0", "pub_date": "yesterday", "url": "https://x/", "signature": "s")"), "",
       "the release date `yesterday` is not an RFC 3339 date and time"},
      {"<html>Not found</html>", "", "the release document is not JSON"},
      {"", "", "the release document is not JSON"},
      {doc(R"("version": "1.0.0", "url": "https://x/", "signature": "s")") + " trailing", "", "the release document is not JSON"},
      {std::string(100000, '[') + std::string(100000, ']'), "", "the release document is not JSON"},
      {"[1]", "", "the release document is not a JSON object"},
  };
  for (const auto& c : cases) {
    auto r = parse_release(c.body, "linux-x86_64");
    if (c.url.empty()) {
      // Bodies are cut to 120 characters in failure output, because one case is 200000 characters
      // long.
      ASSERT_FALSE(r) << c.body.substr(0, 120);
      // The error is read only after ASSERT_FALSE has confirmed that the result holds one.
      EXPECT_EQ(r.error(), c.error) << c.body.substr(0, 120);
    } else {
      ASSERT_TRUE(r) << c.body << ": " << r.error();
      EXPECT_EQ(r->url, c.url);
    }
  }
}

TEST(ReleaseDocument, KeepsNotesAndWritesTheDate) {
  // With no platforms object the top-level url is taken, so compiled_release_key() works here on
  // any machine. A pre-release version is accepted, the notes keep their spaces and line feed, and
  // the date gets an upper-case T and loses its fraction's trailing zero: .50 becomes .5, and the
  // offset is kept.
  auto r = parse_release(R"({"version": "2.0.0-rc.1", "notes": "  Fixes\n", "pub_date": "2025-01-31t12:00:00.50+01:00",
                             "url": "https://x/", "signature": "s"})",
                         compiled_release_key());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->version, "2.0.0-rc.1");
  EXPECT_EQ(r->notes, "  Fixes\n");
  EXPECT_EQ(r->pub_date, "2025-01-31T12:00:00.5+01:00");
  EXPECT_EQ(r->signature, "s");
  // JSON null for notes or date reads as absent, whereas a number for notes is refused in the
  // first test.
  auto bare = parse_release(R"({"version": "2.0.0", "notes": null, "pub_date": null, "url": "https://x/", "signature": "s"})",
                            compiled_release_key());
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->notes);
  EXPECT_FALSE(bare->pub_date);
}

TEST(ReleaseDocument, EachMachineFindsItsOwnPackage) {
  // Machines side by side, one with its tar variant as well: each key takes its own entry, the
  // tar variant first, and never another machine's.
  const std::string mixed = doc(R"("version": "1.0.0", "platforms": {
      "linux-x86_64": {"url": "https://x/x86_64", "signature": "s"},
      "linux-x86_64-tar": {"url": "https://x/x86_64.tar", "signature": "s"},
      "linux-aarch64": {"url": "https://x/aarch64", "signature": "s"},
      "linux-i686": {"url": "https://x/i686", "signature": "s"},
      "linux-riscv64-tar": {"url": "https://x/riscv64.tar", "signature": "s"}})");
  // Holds only the x86_64 entry, to show that no other key falls back to it.
  const std::string x86_only = doc(R"("version": "1.0.0", "platforms": {"linux-x86_64": )" + std::string(kEntry) + "}");
  struct Case {
    const char* key;
    const char* url;  // from `mixed`
  } cases[] = {
      {"linux-x86_64", "https://x/x86_64.tar"},
      {"linux-aarch64", "https://x/aarch64"},
      {"linux-i686", "https://x/i686"},
      {"linux-riscv64", "https://x/riscv64.tar"},
      {"linux-armv7l", nullptr},
      {"linux-powerpc64le", nullptr},
  };
  for (const auto& c : cases) {
    // riscv64 has only a "-tar" entry and still finds it; armv7l and powerpc64le have none, and
    // their error names the key that was asked for.
    auto r = parse_release(mixed, c.key);
    if (c.url) {
      ASSERT_TRUE(r) << c.key << ": " << r.error();
      EXPECT_EQ(r->url, c.url) << c.key;
    } else {
      ASSERT_FALSE(r) << c.key;
      EXPECT_EQ(r.error(), std::string("the release document has no entry for ") + c.key);
    }
    // Skipped for x86_64, because x86_only does hold its entry.
    if (std::string_view(c.key) == "linux-x86_64") continue;
    auto other = parse_release(x86_only, c.key);
    ASSERT_FALSE(other) << c.key << " took the x86_64 package";
    EXPECT_EQ(other.error(), std::string("the release document has no entry for ") + c.key);
  }
}

// The key the build worked out from the compiler's target is the machine this code is compiled
// for, as the compiler itself says.
TEST(ReleaseDocument, TheBuildsKeyIsItsOwnMachine) {
#if defined(__x86_64__)
  EXPECT_EQ(compiled_release_key(), "linux-x86_64");
#elif defined(__aarch64__)
  EXPECT_EQ(compiled_release_key(), "linux-aarch64");
#elif defined(__i386__)
  EXPECT_EQ(compiled_release_key(), "linux-i686");
#elif defined(__riscv) && __riscv_xlen == 64
  EXPECT_EQ(compiled_release_key(), "linux-riscv64");
#else
  // Any other target is checked only for the prefix, and its key is printed on failure.
  EXPECT_TRUE(compiled_release_key().starts_with("linux-")) << compiled_release_key();
#endif
}

TEST(HttpValues, ContentLengthAndStatusTexts) {
  struct Case {
    std::string value;
    std::optional<std::uint64_t> size;
  } cases[] = {
      {"1024", 1024},
      {"+1024", 1024},
      {" 1024 ", 1024},
      {"\t7\t", 7},
      {"0", 0},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"-1", std::nullopt},
      {"1e3", std::nullopt},
      {"++1", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"1 2", std::nullopt},
      {"12\xc3\xa9", std::nullopt},
      {"0x10", std::nullopt},
  };
  // One leading plus and surrounding spaces or tabs are allowed. 18446744073709551615, the largest
  // 64-bit value, is accepted, and one more is refused. Also refused: a minus sign, an exponent,
  // hex, a second plus, an inner space, trailing non-ASCII bytes, and text without digits.
  for (const auto& c : cases) EXPECT_EQ(content_length_value(c.value), c.size) << c.value;
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(500), "500 Internal Server Error");
  // A code with no known reason phrase gets a placeholder after its number, not an empty text or
  // an error.
  EXPECT_EQ(status_text(299), "299 <unknown status code>");
}

}  // namespace
}  // namespace quorlix::updater::detail
