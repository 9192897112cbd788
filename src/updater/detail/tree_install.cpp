#include "updater/detail/tree_install.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <set>
#include <vector>

#include "core/descriptor.h"
#include "core/owned_names.h"

namespace quorlix::updater::detail {

namespace {
// Deeper trees than this are no release; the bound also keeps remove_tree's open folders few.
constexpr std::size_t kMaxDepth = 64;

struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};
struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using OpenDir = std::unique_ptr<DIR, DirCloser>;

// The open folder `folder` as a listing, which owns the descriptor from then on; the error
// number when it cannot be listed (EBADF when no folder was opened).
Result<OpenDir, int> listing(Descriptor folder) {
  OpenDir dir(::fdopendir(folder.get()));
  if (!dir) return std::unexpected(errno);
  (void)folder.release();
  return dir;
}

std::vector<std::string> split(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    auto slash = path.find('/', start);
    parts.emplace_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

std::string join(const std::vector<std::string>& parts, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) out += (i > from ? "/" : "") + parts[i];
  return out;
}

bool plain_name(const std::string& part) { return !part.empty() && part != "." && part != ".."; }

// A link target stays inside the top folder when it is relative and climbs (with leading
// "..") no higher than the folder the link sits in, then only descends by plain names. Every
// link obeys the same rule and no entry sits beneath a link, so no chain of links can leave.
bool link_stays_inside(std::string_view target, std::size_t link_depth) {
  if (target.empty() || target.front() == '/') return false;
  auto parts = split(target);
  std::size_t i = 0;
  while (i < parts.size() && parts[i] == "..") ++i;
  if (i > link_depth) return false;
  for (; i < parts.size(); ++i)
    if (!plain_name(parts[i])) return false;
  return true;
}

std::string unpack_error(std::string_view what, std::string_view path) {
  return "The update package " + std::string(what) + ": " + std::string(path);
}

// Makes sure a staged bin/quorlix is a program: a regular file its owner may run.
Result<void> check_staged_program(const std::string& staging) {
  struct stat st {};
  std::string program = staging + "/" + kProgramInTree;
  if (::lstat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IXUSR) == 0)
    return std::unexpected(std::string("The update package holds no program bin/quorlix"));
  return {};
}

int remove_at(int dirfd, const std::string& name, std::size_t depth);

// Removes what the open folder `folder` holds, without following links.
int remove_contents(Descriptor folder, std::size_t depth) {
  auto dir = listing(std::move(folder));
  if (!dir) return dir.error();
  // The names first: removing entries while the folder is read could skip some.
  std::vector<std::string> names;
  while (auto* e = ::readdir(dir->get())) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  int error = 0;
  for (const auto& n : names)
    if (int e = remove_at(::dirfd(dir->get()), n, depth + 1); e && !error) error = e;
  return error;
}

int remove_at(int dirfd, const std::string& name, std::size_t depth) {
  if (::unlinkat(dirfd, name.c_str(), 0) == 0) return 0;
  if (errno != EISDIR && errno != EPERM) return errno;
  if (depth > kMaxDepth * 2) return ELOOP;
  Descriptor folder(::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) return errno;
  if (int e = remove_contents(std::move(folder), depth)) return e;
  return ::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

// Removes the folder `name` in `dirfd` when the folder opened under that name `is_the_one`
// (ESTALE otherwise). Its contents go through the folder that was checked, its name last, which
// fails rather than take a folder with something in it that took the name meanwhile.
int remove_folder_at(int dirfd, const std::string& name, const std::function<bool(const struct stat&)>& is_the_one) {
  Descriptor folder(::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) return errno;
  struct stat st {};
  if (::fstat(folder.get(), &st) != 0 || !is_the_one(st)) return ESTALE;
  if (int e = remove_contents(std::move(folder), 0)) return e;
  return ::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

bool is_same_folder(const struct stat& st, const TreeIdentity& id) {
  return S_ISDIR(st.st_mode) && st.st_dev == id.device && st.st_ino == id.inode;
}

Result<void> remove_tree_if(const std::string& path, const TreeIdentity& expected) {
  auto slash = path.rfind('/');
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  Descriptor parent(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent.valid()) return std::unexpected(os_error_text(errno));
  int e = remove_folder_at(parent.get(), path.substr(slash + 1), [&](const struct stat& st) { return is_same_folder(st, expected); });
  if (e == ESTALE) return std::unexpected(std::string("it is no longer the folder it was"));
  if (e) return std::unexpected(os_error_text(e));
  return {};
}

// The process that made a staging folder, read from its name: exactly ".quorlix-update-{pid}-
// {random}" as mkdtemp made it, or the same with "-old" (the old tree set aside). None for any
// other name, also one that only starts alike: that folder is the user's.
std::optional<pid_t> staging_process(std::string_view name) { return owned_folder_process(name, kStagingPrefix, {"", "-old"}); }

// Removes the staging folders in `folder` that installs of this user left when their process
// was killed: ours by owner and by name, and the process the name gives is gone. A folder of a
// process that still runs (or one another user's) may be an install under way, and stays.
void remove_stale_staging(const std::string& folder) {
  auto dir = listing(Descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
  if (!dir) return;
  std::vector<std::string> stale;
  while (auto* e = ::readdir(dir->get())) {
    auto pid = staging_process(e->d_name);
    if (!pid || *pid == ::getpid()) continue;
    if (::kill(*pid, 0) == 0 || errno != ESRCH) continue;
    stale.emplace_back(e->d_name);
  }
  const uid_t me = ::geteuid();
  for (const auto& name : stale) {
    int e = remove_folder_at(::dirfd(dir->get()), name, [me](const struct stat& st) { return S_ISDIR(st.st_mode) && st.st_uid == me; });
    // Not a folder of ours after all: someone else's, or no folder.
    if (e == ESTALE || e == ENOTDIR || e == ELOOP || e == ENOENT) continue;
    if (e)
      std::fprintf(stderr, "updater: couldn't remove %s/%s, left by an install that did not finish: %s\n", folder.c_str(), name.c_str(),
                   os_error_text(e).c_str());
    else
      std::fprintf(stderr, "updater: removed %s/%s, left by an install that did not finish\n", folder.c_str(), name.c_str());
  }
}

std::string parent_of(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}
}  // namespace

Result<void> unpack_package(std::span<const std::uint8_t> bytes, const std::string& staging) {
  std::unique_ptr<archive, ReadDeleter> in(archive_read_new());
  std::unique_ptr<archive, WriteDeleter> out(archive_write_disk_new());
  if (!in || !out) return std::unexpected(std::string("The update package cannot be unpacked: out of memory"));
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  // No owners are restored: the files belong to whoever installs them.
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                ARCHIVE_EXTRACT_NO_OVERWRITE | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME);
  auto not_readable = [&](archive* a) {
    const char* why = archive_error_string(a);
    return std::unexpected("The update package is not a readable tar.gz archive: " + std::string(why ? why : "unknown error"));
  };
  if (archive_read_open_memory(in.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) return not_readable(in.get());

  std::string top;
  std::set<std::string> seen, links, files;
  std::uint64_t entries = 0, unpacked = 0;
  archive_entry* entry = nullptr;
  while (true) {
    int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) return not_readable(in.get());
    const char* raw = archive_entry_pathname(entry);
    std::string path = raw ? raw : "";
    if (++entries > kMaxEntries) return std::unexpected("The update package holds more than " + std::to_string(kMaxEntries) + " entries");

    const auto type = archive_entry_filetype(entry);
    const bool is_dir = type == AE_IFDIR;
    if (archive_entry_hardlink(entry)) return std::unexpected(unpack_error("holds a hard link", path));
    if (type != AE_IFREG && !is_dir && type != AE_IFLNK)
      return std::unexpected(unpack_error("holds something that is not a file, a folder or a link", path));

    std::string_view trimmed = path;
    if (is_dir && trimmed.ends_with('/')) trimmed.remove_suffix(1);
    if (trimmed.empty() || trimmed.front() == '/') return std::unexpected(unpack_error("holds a path outside its folder", path));
    auto parts = split(trimmed);
    for (const auto& part : parts)
      if (!plain_name(part)) return std::unexpected(unpack_error("holds a path outside its folder", path));
    if (parts.size() > kMaxDepth) return std::unexpected(unpack_error("holds a path nested too deeply", path));

    if (top.empty()) top = parts[0];
    if (parts[0] != top) return std::unexpected("The update package holds more than one top folder: " + top + ", " + parts[0]);
    if (parts.size() == 1) {
      if (!is_dir) return std::unexpected(unpack_error("holds a file beside its top folder", path));
      continue;  // the top folder is the staging folder itself
    }
    std::string rest = join(parts, 1, parts.size());
    if (!seen.insert(rest).second) return std::unexpected(unpack_error("holds the same path twice", path));
    for (std::size_t k = 2; k < parts.size(); ++k) {
      auto above = join(parts, 1, k);
      if (links.contains(above) || files.contains(above))
        return std::unexpected(unpack_error("holds an entry beneath a link or a file", path));
    }
    if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (!target || !link_stays_inside(target, parts.size() - 2))
        return std::unexpected(unpack_error("holds a link that leaves its folder", path + " -> " + (target ? target : "")));
      links.insert(rest);
    } else if (!is_dir) {
      files.insert(rest);
      auto size = archive_entry_size(entry);
      unpacked += size > 0 ? static_cast<std::uint64_t>(size) : 0;
      if (unpacked > kMaxUnpackedBytes) return std::unexpected(std::string("The update package unpacks to more than 2 GiB"));
    }

    // Nobody but the owner may change what gets installed, and nothing runs as another user.
    auto perm = archive_entry_perm(entry) & 0755;
    if (type != AE_IFLNK) archive_entry_set_perm(entry, is_dir ? (perm | 0700) : (perm | 0400));
    std::string destination = staging + "/" + rest;
    archive_entry_set_pathname(entry, destination.c_str());
    if (archive_write_header(out.get(), entry) != ARCHIVE_OK) {
      const char* why = archive_error_string(out.get());
      return std::unexpected("The update package cannot be unpacked: " + std::string(why ? why : path));
    }
    if (type == AE_IFREG) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      while ((r = archive_read_data_block(in.get(), &block, &size, &offset)) == ARCHIVE_OK) {
        if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK) {
          const char* why = archive_error_string(out.get());
          return std::unexpected("The update package cannot be unpacked: " + std::string(why ? why : path));
        }
      }
      if (r != ARCHIVE_EOF) return not_readable(in.get());
    }
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) {
      const char* why = archive_error_string(out.get());
      return std::unexpected("The update package cannot be unpacked: " + std::string(why ? why : path));
    }
  }
  if (top.empty()) return std::unexpected(std::string("The update package is empty"));
  // Folder permissions and times are set last, once nothing more goes into them.
  if (archive_write_close(out.get()) != ARCHIVE_OK) {
    const char* why = archive_error_string(out.get());
    return std::unexpected("The update package cannot be unpacked: " + std::string(why ? why : "unknown error"));
  }
  return {};
}

Result<void> remove_tree(const std::string& path) {
  if (int e = remove_at(AT_FDCWD, path, 0)) return std::unexpected(os_error_text(e));
  return {};
}

bool tree_needs_privilege(const std::string& root) {
  return ::access(parent_of(root).c_str(), W_OK | X_OK) != 0 || ::access(root.c_str(), W_OK | X_OK) != 0;
}

std::optional<TreeIdentity> folder_identity(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return TreeIdentity{st.st_dev, st.st_ino};
}

Result<std::string> swap_trees(const std::string& staging, const std::string& root, const TreeIdentity& checked, bool exchange) {
  auto failed = [](int e) { return std::unexpected("Failed to move the new app into place: " + os_error_text(e)); };
  auto replaced = [&] {
    return std::unexpected("The installed tree " + root +
                           " was replaced by another folder during the update, so the update was not installed");
  };
  auto put_back_failed = [&](const std::string& from) {
    std::fprintf(stderr, "updater: couldn't put back %s, which stood at %s: %s\n", from.c_str(), root.c_str(),
                 os_error_text(errno).c_str());
  };
  if (exchange) {
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, root.c_str(), RENAME_EXCHANGE) == 0) {
      if (folder_identity(staging) == checked) return staging;
      // What stood at the root is not the tree that was checked: it goes back, untouched.
      if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, root.c_str(), RENAME_EXCHANGE) != 0) put_back_failed(staging);
      return replaced();
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return failed(errno);
  }
  // Without an exchange the old tree steps aside, and comes back when the new one cannot take
  // its place.
  const std::string aside = staging + "-old";
  if (::rename(root.c_str(), aside.c_str()) != 0) return failed(errno);
  if (folder_identity(aside) != checked) {
    if (::rename(aside.c_str(), root.c_str()) != 0) put_back_failed(aside);
    return replaced();
  }
  if (::rename(staging.c_str(), root.c_str()) != 0) {
    int e = errno;
    if (::rename(aside.c_str(), root.c_str()) != 0)
      std::fprintf(stderr, "updater: couldn't put the old tree back from %s: %s\n", aside.c_str(), os_error_text(errno).c_str());
    return failed(e);
  }
  return aside;
}

Result<std::string> installed_tree(const std::string& root_path) {
  char resolved[PATH_MAX];
  if (!::realpath(root_path.c_str(), resolved))
    return std::unexpected("The installed tree " + root_path + " cannot be found: " + os_error_text(errno));
  const std::string root = resolved;
  struct stat st {};
  if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || root == "/")
    return std::unexpected("The installed tree " + root + " is not a folder");
  std::string program = root + "/" + kProgramInTree;
  if (::access(program.c_str(), F_OK) != 0)
    return std::unexpected("The folder " + root + " is not an installed Quorlix (it has no bin/quorlix)");
  return root;
}

Result<void> install_package_tree(std::span<const std::uint8_t> archive, const std::string& root_path,
                                  const std::function<void()>& before_swap) {
  QX_TRY(root, installed_tree(root_path));
  struct stat st {};
  if (::lstat(root.c_str(), &st) != 0) return std::unexpected("The installed tree " + root + " cannot be found: " + os_error_text(errno));
  if (!S_ISDIR(st.st_mode)) return std::unexpected("The installed tree " + root + " is not a folder");
  // The tree that was checked: only this one is ever replaced and deleted.
  const TreeIdentity checked{st.st_dev, st.st_ino};

  const std::string parent = parent_of(root);
  remove_stale_staging(parent);
  std::string staging = parent + "/" + owned_folder_template(kStagingPrefix, ::getpid());
  if (!::mkdtemp(staging.data())) return std::unexpected("Failed to move the new app into place: " + os_error_text(errno));
  const auto staged = folder_identity(staging);
  auto discard = [&](std::string error) -> Result<void> {
    if (staged) (void)remove_tree_if(staging, *staged);
    return std::unexpected(std::move(error));
  };
  if (auto r = unpack_package(archive, staging); !r) return discard(r.error());
  if (auto r = check_staged_program(staging); !r) return discard(r.error());
  if (::chmod(staging.c_str(), st.st_mode & 07777) != 0) return discard("Failed to move the new app into place: " + os_error_text(errno));
  if (before_swap) before_swap();
  auto old_tree = swap_trees(staging, root, checked, true);
  if (!old_tree) return discard(old_tree.error());
  // The new tree is in place; a leftover of the old one is untidy, not a failed install.
  if (auto removed = remove_tree_if(*old_tree, checked); !removed)
    std::fprintf(stderr, "updater: couldn't remove the replaced tree %s: %s\n", old_tree->c_str(), removed.error().c_str());
  return {};
}

}  // namespace quorlix::updater::detail
