// Installing a package into the installed tree: the package (a gzip'd tar of one top folder)
// is unpacked into a staging folder beside the tree, checked, and swapped with the tree in one
// step; the old tree is then deleted. Until the swap nothing in the tree changes, so a package
// that fails at any point leaves the tree exactly as it was. Only the folder that was checked
// as the tree is ever swapped out and deleted, whatever stands at its path by then.
//
// Staging folders are named ".quorlix-update-{pid}-{random}" (the old tree set aside adds
// "-old"); one whose process was killed is removed by the next install beside the same tree.
//
// Unpacking refuses, rather than skips, anything a release never holds: paths that are
// absolute or hold "..", entries outside the one top folder, devices, FIFOs and sockets, hard
// links, links that leave the top folder, entries beneath a link or a file, duplicates, and
// more than kMaxUnpackedBytes or kMaxEntries. Any thread; one install at a time per tree.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quorlix::updater::detail {

inline constexpr std::uint64_t kMaxUnpackedBytes = 2ull * 1024 * 1024 * 1024;
inline constexpr std::uint64_t kMaxEntries = 100'000;
// The program the tree must hold, before and after.
inline constexpr const char* kProgramInTree = "bin/quorlix";
inline constexpr std::string_view kStagingPrefix = ".quorlix-update-";

// A folder itself, whatever name it goes by: its device and inode.
struct TreeIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const TreeIdentity&) const = default;
};

// The identity of the folder at `path` (not through a link); none when no folder is there.
[[nodiscard]] std::optional<TreeIdentity> folder_identity(const std::string& path);

// Unpacks the top folder's contents into `staging`, an empty folder. On failure `staging`
// may hold part of the package; the caller removes it.
[[nodiscard]] Result<void> unpack_package(std::span<const std::uint8_t> archive, const std::string& staging);

// The whole install into `root` (a folder holding bin/quorlix): note which folder the root is,
// remove stale staging folders beside it, stage, unpack, check that the staged tree holds an
// executable bin/quorlix, give it the root's permissions, swap it in (swap_trees) and delete the
// old tree. Errors name what failed; a swap that fails reads "Failed to move the new app into
// place: {system text}", or "The installed tree {root} was replaced by another folder during the
// update, so the update was not installed". `before_swap` (tests only) runs once the package is
// staged, just before the swap.
[[nodiscard]] Result<void> install_package_tree(std::span<const std::uint8_t> archive, const std::string& root,
                                                const std::function<void()>& before_swap = {});

// Puts the staged tree at `root` and answers where the old tree now lies. With `exchange`,
// one renameat2 RENAME_EXCHANGE; without it (or where the file system cannot exchange), the
// root is renamed aside and the staged tree into its place, the first rename undone when the
// second fails. When what came away from the root is not the folder `checked`, the swap is
// undone and it fails with "The installed tree {root} was replaced by another folder during the
// update, so the update was not installed".
[[nodiscard]] Result<std::string> swap_trees(const std::string& staging, const std::string& root, const TreeIdentity& checked,
                                             bool exchange);

// Deletes a tree without following any link in it. Fails with the first error's text.
[[nodiscard]] Result<void> remove_tree(const std::string& path);

// The root of an installed tree, resolved: an existing folder (not the file system's root)
// that holds bin/quorlix. Fails with "The installed tree {root} cannot be found: {system text}",
// "The installed tree {root} is not a folder" or "The folder {root} is not an installed Quorlix
// (it has no bin/quorlix)".
[[nodiscard]] Result<std::string> installed_tree(const std::string& root);

// True when this process may not replace `root` itself (its folder or the root not writable).
[[nodiscard]] bool tree_needs_privilege(const std::string& root);

}  // namespace quorlix::updater::detail
