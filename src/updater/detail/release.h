// The update service's release document:
//   {"version": "1.2.0", "notes": "...", "pub_date": "2025-01-31T12:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "..."}}}
// or with `url` and `signature` at the top level instead of `platforms`. The platform entry
// is looked up under the release key and "-tar" (this program's kind of installation, a tar.gz
// tree) first, then under the release key alone: "linux-aarch64-tar", then "linux-aarch64".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quorlix::updater::detail {

inline constexpr std::string_view kInstallKind = "tar";

struct Release {
  std::string version;  // a semantic version, as the document wrote it
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // RFC 3339, in our written form
  std::string url;                      // https
  std::string signature;                // Base64 of a .minisig file
};

// The release for the machine `release_key` names (config.h). Fails with what is wrong, e.g.
// "the release document is not JSON", "the release document has no entry for linux-x86_64"
// (the key looked up), "the release version `1.2` is not a semantic version", "the package
// URL for linux-x86_64 is not https: http://...".
[[nodiscard]] Result<Release> parse_release(std::string_view body, std::string_view release_key);

// "https://" in any case and something after it. Every address the updater fetches must pass.
[[nodiscard]] bool is_https(std::string_view url);

}  // namespace quorlix::updater::detail
