// Signatures and keys made with Debian's minisign 0.11 (minisign -G -W, minisign -S, minisign -S
// -l), over kData; key A signed everything but kOtherKeySignature, which key B signed.
#include "updater/detail/minisign.h"

#include <gtest/gtest.h>

#include <string>

namespace quorlix::updater::detail {
namespace {

// The explicit length 39 keeps the zero byte and everything after it; built from the pointer
// alone, the string would stop at 24 bytes, after the line feed, and would no longer be the data
// the signatures cover.
const std::string kData("Quorlix release package\n\x00\x01\x02 binary tail", 39);

// Used crosswise with kKeyB below, so a key mismatch is checked both ways: A's key against B's
// signature, and B's key against A's signature.
constexpr const char* kKeyA =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQ0I1Q0M2MTA1ODQwNkNBNApSV1NrYkVCWUVNWmN5K05VRlJIeUR2ZzRDV0NEaURBTjVSem4zM3JZ"
    "WUdSSytRcUhjaGY0UFlmZgo=";
constexpr const char* kKeyB =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMUI0NUE5N0VCRjIyNUVCMQpSV1N4WGlLL2ZxbEZHOGRuUExSaHU5eXBoVVl6OWI0Ly90UzhLY0tI"
    "ZUZGZlV5Y2xjTjhjNTE1ago=";
// Prehashed ("ED"), trusted comment "timestamp:1700000000\tfile:data\thashed".
constexpr const char* kPrehashed =
    "dW50cnVzdGVkIGNvbW1lbnQ6IHNpZ25hdHVyZSBmcm9tIG1pbmlzaWduIHNlY3JldCBrZXkKUlVTa2JFQllFTVpjeXpuR05oa0NUcXVjVUNVbWpuSTk3Uk5qV3BDcXFv"
    "R0Vrc2diN09RdXpia2E3UmgyNkFHUEFLU0wxQXZNeHFBR1p1bWh2ZVo0UGlROHdQMFJsTWxmNWdnPQp0cnVzdGVkIGNvbW1lbnQ6IHRpbWVzdGFtcDoxNzAwMDAwMDAw"
    "CWZpbGU6ZGF0YQloYXNoZWQKUUV0WDQyWWJBcUQrRnpVN0VBODZwRXBmVHFLVkxNVkFXNUE0OVpxTHhKd0J0Z3VXZkpwN3RWNkhmYkNmZFVOeHVIUnBYOFhqNmxucHlq"
    "Q3dCay9HQ1E9PQo=";
// Legacy ("Ed"), trusted comment "timestamp:1700000000\tfile:data".
constexpr const char* kLegacy =
    "dW50cnVzdGVkIGNvbW1lbnQ6IHNpZ25hdHVyZSBmcm9tIG1pbmlzaWduIHNlY3JldCBrZXkKUldTa2JFQllFTVpjeThXZnBhUjYyM0ozQm5udXM0eitSK3FVQmlOWThH"
    "K2lnNHU5OGRZZERwZmtaMWd1L1QzbnUzcVhxQ0dKNWhaVVhOMkRxVTkxbU9nN3hpU3dtSEloRFF3PQp0cnVzdGVkIGNvbW1lbnQ6IHRpbWVzdGFtcDoxNzAwMDAwMDAw"
    "CWZpbGU6ZGF0YQpDKzA1Z0pIU2FEL1BPS3RJS1JZT0hZNWRGZ1Q3UEVJc3pIQ3gwUlFwYVJ0V0JFT2NGOVA1SlRibXpXSG9paFVYMmFqRjVhNjY2ZnpLODNPYXhna1dE"
    "UT09Cg==";
// The two above with their trusted comment's timestamp changed to ...001.
constexpr const char* kPrehashedCommentChanged =
    "dW50cnVzdGVkIGNvbW1lbnQ6IHNpZ25hdHVyZSBmcm9tIG1pbmlzaWduIHNlY3JldCBrZXkKUlVTa2JFQllFTVpjeXpuR05oa0NUcXVjVUNVbWpuSTk3Uk5qV3BDcXFv"
    "R0Vrc2diN09RdXpia2E3UmgyNkFHUEFLU0wxQXZNeHFBR1p1bWh2ZVo0UGlROHdQMFJsTWxmNWdnPQp0cnVzdGVkIGNvbW1lbnQ6IHRpbWVzdGFtcDoxNzAwMDAwMDAx"
    "CWZpbGU6ZGF0YQloYXNoZWQKUUV0WDQyWWJBcUQrRnpVN0VBODZwRXBmVHFLVkxNVkFXNUE0OVpxTHhKd0J0Z3VXZkpwN3RWNkhmYkNmZFVOeHVIUnBYOFhqNmxucHlq"
    "Q3dCay9HQ1E9PQo=";
constexpr const char* kLegacyCommentChanged =
    "dW50cnVzdGVkIGNvbW1lbnQ6IHNpZ25hdHVyZSBmcm9tIG1pbmlzaWduIHNlY3JldCBrZXkKUldTa2JFQllFTVpjeThXZnBhUjYyM0ozQm5udXM0eitSK3FVQmlOWThH"
    "K2lnNHU5OGRZZERwZmtaMWd1L1QzbnUzcVhxQ0dKNWhaVVhOMkRxVTkxbU9nN3hpU3dtSEloRFF3PQp0cnVzdGVkIGNvbW1lbnQ6IHRpbWVzdGFtcDoxNzAwMDAwMDAx"
    "CWZpbGU6ZGF0YQpDKzA1Z0pIU2FEL1BPS3RJS1JZT0hZNWRGZ1Q3UEVJc3pIQ3gwUlFwYVJ0V0JFT2NGOVA1SlRibXpXSG9paFVYMmFqRjVhNjY2ZnpLODNPYXhna1dE"
    "UT09Cg==";
// Verifies with kKeyB in the last case, which shows that the kWrongKey answers it gets with kKeyA
// come from the key pairing and not from a damaged signature.
constexpr const char* kOtherKeySignature =
    "dW50cnVzdGVkIGNvbW1lbnQ6IHNpZ25hdHVyZSBmcm9tIG1pbmlzaWduIHNlY3JldCBrZXkKUlVTeFhpSy9mcWxGR3dwaGxUZStxb2ZHb0dxQUszVnlRSEliN01wTktL"
    "MngwMkJaQjBYM1RpNVhMaDZ2Z2ZtclMxb1FqejM4ODN3czk3Zk83MnBBaEpZL01lWVNTdU1URUF3PQp0cnVzdGVkIGNvbW1lbnQ6IHRpbWVzdGFtcDoxNzk3Mjc0MjQz"
    "CWZpbGU6ZGF0YQloYXNoZWQKOXZkOG9MNzNwekMzemlXWDh0WTNUVSs2Ykhta242YnpWTmxBRXRselZSU3Y1VTVObThtd3dXMEl4ODJySHNtNkVFNVM0TUpiU1BtTnBL"
    "SFViWjRVREE9PQo=";

// Gives the empty string when r holds a value and its error text otherwise, so an unexpected
// success shows up as an empty text in the EXPECT_EQ against the expected error.
template <class R>
std::string error_of(const R& r) {
  return r ? std::string() : r.error();
}

// Views the string's own bytes as unsigned without copying, so the span lasts only as long as s;
// every caller passes kData or tampered, both of which outlive the call.
std::span<const std::uint8_t> bytes(const std::string& s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

TEST(Minisign, VerifiesAsMinisignDoes) {
  std::string tampered = kData;
  // Flipping the low bit of index 30 turns the 'n' of "binary" into 'o'; that byte lies past the
  // zero byte at index 24, so a check that stopped at the first zero would not see the change.
  tampered[30] ^= 1;
  struct Case {
    const char* name;
    const char* key;
    const char* signature;
    // A reference, so each case points at kData or tampered, both of which live until the loop
    // ends.
    const std::string& data;
    std::string_view error;  // empty: verifies
  } cases[] = {
      {"prehashed", kKeyA, kPrehashed, kData, ""},
      {"legacy", kKeyA, kLegacy, kData, ""},
      {"prehashed, data changed", kKeyA, kPrehashed, tampered, kDataMismatch},
      {"legacy, data changed", kKeyA, kLegacy, tampered, kDataMismatch},
      {"prehashed, trusted comment changed", kKeyA, kPrehashedCommentChanged, kData, kCommentMismatch},
      {"legacy, trusted comment changed", kKeyA, kLegacyCommentChanged, kData, kCommentMismatch},
      {"signed with another key", kKeyA, kOtherKeySignature, kData, kWrongKey},
      {"checked with another key", kKeyB, kPrehashed, kData, kWrongKey},
      {"the other key's own signature", kKeyB, kOtherKeySignature, kData, ""},
  };
  for (const auto& c : cases) {
    auto r = verify_minisign(c.key, c.signature, bytes(c.data));
    // Success cases print the error when they fail; failing cases compare the exact text, so one
    // kind of failure cannot pass for another.
    if (c.error.empty())
      EXPECT_TRUE(r) << c.name << ": " << r.error();
    else
      EXPECT_EQ(error_of(r), c.error) << c.name;
  }
  // Pins each message to its exact wording; the cases above compare constant to constant and would
  // still pass if a constant's wording were changed.
  EXPECT_EQ(kCommentMismatch, "The signature verification failed: the trusted comment was altered");
  EXPECT_EQ(kDataMismatch, "The signature verification failed");
  EXPECT_EQ(kWrongKey, "The signature was created with a different key than the one provided");
}

TEST(Minisign, ReadsTheTwoFilesStrictly) {
  auto signature = read_signature(kPrehashed);
  ASSERT_TRUE(signature);
  EXPECT_TRUE(signature->prehashed);
  EXPECT_EQ(signature->trusted_comment, "timestamp:1700000000\tfile:data\thashed");
  EXPECT_FALSE(read_signature(kLegacy)->prehashed);

  // The all-zero key the build uses when none is configured is well-formed.
  EXPECT_TRUE(read_public_key(
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDAwMDAwMDAwMDAwMDAwMDAKUldRQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFB"
      "QUFBQUFBQUFBQUFBQUFBQUFBQUFBQUEK"));
  // Empty text, characters outside base64, a base64 text too short to be a key, and a signature
  // passed as a key all give the single kBadPublicKey error.
  for (const char* bad : {"", "not base64!", "dW50cnVzdGVk", kPrehashed /* a signature is no key */}) {
    EXPECT_EQ(error_of(read_public_key(bad)), kBadPublicKey) << bad;
  }
  // The same holds for signatures: empty text, characters outside base64, and a key passed as a
  // signature all give kBadSignature.
  for (const char* bad : {"", "@@@@", kKeyA /* a key is no signature */}) {
    EXPECT_EQ(error_of(read_signature(bad)), kBadSignature) << bad;
  }
  // verify_minisign reports the reading error of whichever input is malformed, the key or the
  // signature, and not a verification message.
  EXPECT_EQ(error_of(verify_minisign("nope", kPrehashed, bytes(kData))), kBadPublicKey);
  EXPECT_EQ(error_of(verify_minisign(kKeyA, "nope", bytes(kData))), kBadSignature);
}

}  // namespace
}  // namespace quorlix::updater::detail
