/*
 * Tests parse_semver and semver_precedence. The first test feeds whole and malformed version
 * strings and checks only which of them parse, then checks the fields of one parsed version. The
 * second test walks an ascending list pair by pair and compares each pair both ways, then checks
 * pairs that must compare equal. Parsing must be strict: no leading v, no spaces around the text,
 * no leading zeros in numeric parts or numeric pre-release identifiers, no empty identifiers, and
 * a major part that fits in 64 bits (18446744073709551615 parses, one more does not).
 */
#include "updater/detail/semver.h"

#include <gtest/gtest.h>

namespace quorlix::updater::detail {
namespace {

TEST(SemVer, ReadsOnlyWholeVersions) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"0.1.8", true},
      {"1.0.0-alpha", true},
      {"1.0.0-alpha.1", true},
      {"1.0.0-0.3.7", true},
      {"1.0.0-x.7.z.92", true},
      {"1.0.0+20130313144700", true},
      {"1.0.0-beta+exp.sha.5114f85", true},
      {"1.0.0-x-y-z.--", true},
      {"18446744073709551615.0.0", true},
      {"", false},
      {"1", false},
      {"1.2", false},
      {"1.2.3.4", false},
      {"v1.2.3", false},
      {" 1.2.3", false},
      {"1.2.3 ", false},
      {"01.2.3", false},
      {"1.02.3", false},
      {"1.2.03", false},
      {"1.2.3-01", false},
      {"1.2.3-", false},
      {"1.2.3+", false},
      {"1.2.3-a..b", false},
      {"1.2.3-a_b", false},
      {"1.2.3+a..b", false},
      {"18446744073709551616.0.0", false},
      {"1.2.x", false},
      {"-1.2.3", false},
  };
  // Only has_value is compared for the table; the fields are checked below for one version.
  for (const auto& c : cases) EXPECT_EQ(parse_semver(c.text).has_value(), c.valid) << c.text;
  auto v = parse_semver("1.0.0-beta.11+exp.sha");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 1u);
  // The pre-release splits on dots into identifiers, while the build after the plus stays one
  // string.
  EXPECT_EQ(v->pre_release, (std::vector<std::string>{"beta", "11"}));
  EXPECT_EQ(v->build, "exp.sha");
}

TEST(SemVer, PrecedenceFollowsTheStandardsOrder) {
  // Each is lower than the next, as SemVer 2.0.0 item 11 lists them.
  const char* ascending[] = {
      "0.1.7",      "0.1.8-rc.1",   "0.1.8",         "0.1.9",      "0.2.0", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
      "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "2.0.0",       "2.1.0",         "2.1.1",
      "10.0.0"};
  // The bound i + 1 < size keeps i + 1 in range, so 17 entries give 16 neighbouring pairs;
  // "1.0.0-beta.2" before "1.0.0-beta.11" needs numeric identifiers compared as numbers, not as
  // text.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto lower = parse_semver(ascending[i]), higher = parse_semver(ascending[i + 1]);
    ASSERT_TRUE(lower && higher) << ascending[i];
    EXPECT_EQ(semver_precedence(*lower, *higher), std::strong_ordering::less) << ascending[i] << " < " << ascending[i + 1];
    // The reverse comparison is checked too, so an answer of less for every pair would fail.
    EXPECT_EQ(semver_precedence(*higher, *lower), std::strong_ordering::greater) << ascending[i + 1] << " > " << ascending[i];
  }
  // Build metadata never counts; numeric identifiers compare as numbers.
  struct Equal {
    const char *a, *b;
  } equal[] = {{"1.0.0+a", "1.0.0+b"}, {"1.0.0-rc.1+x", "1.0.0-rc.1"}, {"0.1.8", "0.1.8"}};
  // Equality must hold when build metadata differs or is present on one side only, as with
  // "1.0.0-rc.1+x" and "1.0.0-rc.1".
  for (const auto& e : equal) EXPECT_EQ(semver_precedence(*parse_semver(e.a), *parse_semver(e.b)), std::strong_ordering::equal) << e.a;
}

}  // namespace
}  // namespace quorlix::updater::detail
