// The install helper: the program that pkexec runs as the administrator when the installed tree
// is not the user's to change (detail/privileged.h). It installs into the tree it belongs to
// (its own executable is {root}/libexec/quorlix-install-helper) and nothing else, and it trusts
// nothing its caller says but the two file names: it reads the package once, verifies its
// signature against its own compiled-in key, and only then unpacks and swaps.
//
//   quorlix-install-helper install <package.tar.gz> <signature file>
//
// The signature file holds the release's signature setting (Base64 of a .minisig file). Exit
// status 0 on success; otherwise 1 with one line on standard error saying why (2 for a wrong
// command line). Never 126 or 127, which belong to pkexec.
#pragma once

namespace quorlix::updater {

[[nodiscard]] int run_install_helper(int argc, char** argv);

}  // namespace quorlix::updater
