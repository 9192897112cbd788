/*
 * Builds the updater's configuration for a run from values fixed at build time, and derives the
 * install root from the running executable's path. Compilation stops unless the build defines the
 * endpoint, public key and release key. Test-automation builds then let the environment override
 * these and a few run settings.
 */
#include "updater/config.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "core/own_executable.h"

#ifndef QUORLIX_UPDATE_ENDPOINT
#error "QUORLIX_UPDATE_ENDPOINT must come from the build"
#endif
#ifndef QUORLIX_UPDATE_PUBKEY
#error "QUORLIX_UPDATE_PUBKEY must come from the build"
#endif
#ifndef QUORLIX_RELEASE_KEY
#error "QUORLIX_RELEASE_KEY must come from the build"
#endif

namespace quorlix::updater {

namespace {
#ifdef QUORLIX_TEST_AUTOMATION
// Unset and empty variables both read as empty, so none of the overrides can set a value to empty.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// The first executable "pkexec" on PATH, so that tests can stand in a fake.
std::string pkexec_on_path(std::string fallback) {
  std::string path = env("PATH");
  std::size_t start = 0;
  // The <= visits the empty entry after a trailing colon too; empty entries are skipped rather
  // than meaning the current folder.
  while (start <= path.size()) {
    auto end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    if (!dir.empty()) {
      std::string candidate = dir + "/pkexec";
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    start = end + 1;
  }
  return fallback;
}
#endif
}  // namespace

Settings compiled_settings() { return Settings{{QUORLIX_UPDATE_ENDPOINT}, QUORLIX_UPDATE_PUBKEY}; }

std::string_view compiled_release_key() { return QUORLIX_RELEASE_KEY; }

// For /opt/q/bin/quorlix with tree folder bin this gives /opt/q; a bare name, /bin/quorlix or
// another parent folder name gives an empty root.
std::string install_root_of(std::string_view executable, std::string_view tree_folder) {
  auto slash = executable.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return {};
  auto folder = executable.substr(0, slash);
  auto up = folder.rfind('/');
  // A tree at the file system's root would have the whole system swapped: never one of ours.
  if (up == std::string_view::npos || up == 0 || folder.substr(up + 1) != tree_folder) return {};
  return std::string(folder.substr(0, up));
}

Config config_for_this_run(std::string current_version, std::string_view folder) {
  Config config;
  config.settings = compiled_settings();
  config.current_version = std::move(current_version);
  config.install_root = install_root_of(own_executable_path(), folder);
#ifdef QUORLIX_TEST_AUTOMATION
  if (auto endpoint = env("QUORLIX_TEST_UPDATE_ENDPOINT"); !endpoint.empty()) config.settings.endpoints = {endpoint};
  if (auto key = env("QUORLIX_TEST_UPDATE_PUBKEY"); !key.empty()) config.settings.pubkey = key;
  config.extra_ca_file = env("QUORLIX_TEST_UPDATE_CA");
  if (auto root = env("QUORLIX_TEST_INSTALL_ROOT"); !root.empty()) config.install_root = root;
  // std::atol gives 0 for text that is not a number.
  if (auto stall = env("QUORLIX_TEST_UPDATE_STALL_SECONDS"); !stall.empty()) config.download_stall_seconds = std::atol(stall.c_str());
  config.pkexec = pkexec_on_path(config.pkexec);
#endif
  return config;
}

}  // namespace quorlix::updater
