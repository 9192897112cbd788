// Semantic versions as SemVer 2.0.0 writes and orders them: the release document's version is
// offered only when it is greater than the running version by precedence.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorlix::updater::detail {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers; empty: a release
  std::string build;                     // kept, never compared
};

// The whole text must be one version: MAJOR.MINOR.PATCH, then optionally "-" and pre-release
// identifiers, then optionally "+" and build identifiers. Numbers carry no leading zero and fit
// 64 bits; identifiers are non-empty [0-9A-Za-z-]. Nothing else (no "v", no spaces) is read.
[[nodiscard]] std::optional<SemVer> parse_semver(std::string_view text);

// Precedence: major, minor, patch, then pre-release (a release ranks above any of its
// pre-releases; identifiers compare left to right, numeric ones as numbers and below
// alphanumeric ones, a shorter list below a longer one it begins). Build metadata is ignored.
[[nodiscard]] std::strong_ordering semver_precedence(const SemVer& a, const SemVer& b);

}  // namespace quorlix::updater::detail
