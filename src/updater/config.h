// What the updater is built from: the compiled-in settings (the update endpoints and the
// minisign public key), the release key of the machine this program was built for, the running
// version, and where this program is installed.
//
// In builds with test automation on, four environment variables stand in for the settings so
// that tests can point the program at a service of their own:
//   QUORLIX_TEST_UPDATE_ENDPOINT   the endpoint (replaces the list)
//   QUORLIX_TEST_UPDATE_PUBKEY     the public-key setting (152 characters of Base64)
//   QUORLIX_TEST_UPDATE_CA         a PEM file of roots trusted besides the system's
//   QUORLIX_TEST_INSTALL_ROOT      the installed tree the updates replace
// and, so that tests need not wait a minute, QUORLIX_TEST_UPDATE_STALL_SECONDS replaces the time
// after which a download that receives nothing ends; pkexec is found on PATH. Other builds read
// none of them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorlix::updater {

// Release packages are far smaller; a download that grows past this is not one, and stops
// before it can exhaust memory.
inline constexpr std::uint64_t kMaxPackageBytes = 512ull * 1024 * 1024;
// A release document is a few hundred bytes.
inline constexpr std::uint64_t kMaxReleaseDocumentBytes = 1024 * 1024;
// Each check request, from connecting to the last byte.
inline constexpr long kCheckTimeoutSeconds = 30;
// A download has no overall limit (a slow line must finish), but one that delivers nothing
// for this long has stalled and ends, so that another can start.
inline constexpr long kDownloadStallSeconds = 60;

struct Settings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // Base64 of a minisign public-key file
};

// The name the release document gives this build's package: "linux-" and the machine of the
// compiler's target, e.g. "linux-x86_64" or "linux-aarch64" (cmake/release_key.cmake works it
// out; `make package` names its package by the same).
[[nodiscard]] std::string_view compiled_release_key();

struct Config {
  Settings settings;
  std::string release_key{compiled_release_key()};
  std::string current_version;
  std::string extra_ca_file;  // tests only; empty: the system's roots alone
  // The folder whose bin/quorlix is this program; empty when the program does not run from an
  // installed tree (a build folder), which then cannot update itself.
  std::string install_root;
  std::string pkexec = "/usr/bin/pkexec";
  std::uint64_t max_package_bytes = kMaxPackageBytes;
  long download_stall_seconds = kDownloadStallSeconds;
};

// The settings as this program was built with them.
[[nodiscard]] Settings compiled_settings();

// The installed tree that `executable` belongs to: the folder above its folder, when that folder
// is called `folder` ("bin" for the program, "libexec" for the install helper) and the tree is
// not the file system's root; otherwise empty.
[[nodiscard]] std::string install_root_of(std::string_view executable, std::string_view folder = "bin");

// The configuration of this run: the compiled settings, the running version, the installed
// tree of the executable started (its path read once, now, from its folder `folder`) and, in
// test builds, the environment's replacements. Call once at start-up.
[[nodiscard]] Config config_for_this_run(std::string current_version, std::string_view folder = "bin");

}  // namespace quorlix::updater
