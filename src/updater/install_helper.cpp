/*
 * Runs the privileged install. The two files named on the command line are read: first the
 * package, then the signature. The signature is checked against the configured public key over
 * those same bytes, and only then does the package go into the tree that holds the helper's own
 * executable. read_regular_file opens each name without following a link, takes only regular
 * files, and fills a Package whose cap bounds the read. Each failure prints one line on standard
 * error and exits 1; a wrong command line exits 2.
 */
#include "updater/install_helper.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <limits>
#include <string>

#include "core/build_config.h"
#include "core/descriptor.h"
#include "core/own_executable.h"
#include "updater/config.h"
#include "updater/detail/minisign.h"
#include "updater/detail/tree_install.h"
#include "updater/package.h"

namespace quorlix::updater {

namespace {
// A signature setting is a few hundred bytes.
constexpr std::uint64_t kMaxSignatureBytes = 64 * 1024;

// Errors read "cannot open {path}: …" when the open itself fails, otherwise "cannot read {path}:
// …".
Result<Package> read_regular_file(const char* path, std::uint64_t cap) {
  auto cannot_read = [&](const std::string& why) { return std::unexpected(std::string("cannot read ") + path + ": " + why); };
  auto too_large = [&] { return cannot_read("it is larger than " + std::to_string(cap) + " bytes"); };
  // Not through a link, and never blocking on a FIFO: the caller chose the name.
  auto file = open_regular_file(path, O_NOFOLLOW);
  if (!file && file.error().step == OpenStep::Open)
    return std::unexpected(std::string("cannot open ") + path + ": " + os_error_text(file.error().error));
  if (!file && file.error().step == OpenStep::Status) return cannot_read(os_error_text(file.error().error));
  if (!file) return cannot_read("it is not a regular file");
  // The size from the status is checked before any memory is reserved. For example, a cap of 65536
  // and a 70000-byte file stop here.
  if (static_cast<std::uint64_t>(file->status.st_size) > cap) return too_large();
  QX_TRY(package, Package::with_cap(cap));
  // The package's cap bounds the read, should the file grow meanwhile.
  bool fits = true;
  // The read has no limit of its own. When an append fails, fits turns false, and the answer is
  // the same too-large text as the size check.
  auto read = read_up_to(file->descriptor.get(), std::numeric_limits<std::uint64_t>::max(),
                         [&](std::span<const std::uint8_t> piece) { return fits = package.append(piece).has_value(); });
  if (!read) return cannot_read(os_error_text(read.error()));
  if (!fits) return too_large();
  return package;
}

// Prints the reason as one line and gives exit status 1.
int fail(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  return 1;
}
}  // namespace

int run_install_helper(int argc, char** argv) {
  if (argc != 4 || std::string_view(argv[1]) != "install") {
    std::fprintf(stderr, "usage: quorlix-install-helper install <package.tar.gz> <signature file>\n");
    return 2;
  }
  auto config = config_for_this_run(kVersion, "libexec");
  // Its own tree, whatever the environment names.
  config.install_root = install_root_of(own_executable_path(), "libexec");
  // An empty root means the helper's own path does not lie under a libexec folder of an installed
  // tree.
  if (config.install_root.empty()) return fail("The install helper does not lie in an installed tree (libexec/quorlix-install-helper)");

  auto package = read_regular_file(argv[2], config.max_package_bytes);
  if (!package) return fail(package.error());
  auto signature = read_regular_file(argv[3], kMaxSignatureBytes);
  if (!signature) return fail(signature.error());
  // Trailing line endings are trimmed so that a signature file saved with one still verifies;
  // "abc\r\n" becomes "abc".
  std::string_view signature_text(reinterpret_cast<const char*>(signature->bytes().data()), signature->size());
  while (signature_text.ends_with('\n') || signature_text.ends_with('\r')) signature_text.remove_suffix(1);

  // The bytes verified here are the same bytes installed next, because the package file was read
  // only once.
  if (auto verified = detail::verify_minisign(config.settings.pubkey, signature_text, package->bytes()); !verified)
    return fail(verified.error());
  if (auto installed = detail::install_package_tree(package->bytes(), config.install_root); !installed) return fail(installed.error());
  return 0;
}

}  // namespace quorlix::updater
