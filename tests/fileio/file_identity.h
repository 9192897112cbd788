// Shared by the tests of what a replacement keeps of a file (the save's and the export's): acting
// as another user, a POSIX ACL as stored, and everything of a file but its content and times.
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <tuple>

namespace quorlix::fileio::testing {

constexpr uid_t kNobody = 65534;

// Runs `fn` in a child process, as `uid` with group `gid` and no other groups unless `uid` is
// root, and gives what it returned ("cannot become ..." when the switch failed). Root ignores
// permissions, so that what a user may not do is tried as one.
inline std::string in_child_as(uid_t uid, gid_t gid, const std::function<std::string()>& fn) {
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    std::string text;
    if (uid != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
      text = "cannot become " + std::to_string(uid);
    else
      text = fn();
    (void)!::write(fds[1], text.data(), text.size());
    _exit(0);
  }
  ::close(fds[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return text;
}

// A POSIX ACL as the file system stores it (little-endian on the machines this runs on): the
// owner read-write, `named` with `named_perm`, the owning group and the mask read, others nothing.
inline std::string acl_with(uid_t named, std::uint16_t named_perm) {
  std::string out;
  auto put = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  put(2, 4);  // version
  const std::uint32_t none = 0xffffffffu;
  for (auto [tag, perm, id] :
       {std::tuple{0x01u, 6u, none}, {0x02u, std::uint32_t{named_perm}, named}, {0x04u, 4u, none}, {0x10u, 6u, none}, {0x20u, 0u, none}}) {
    put(tag, 2);
    put(perm, 2);
    put(id, 4);
  }
  return out;
}

// A file capability as the file system stores it (version 2, effective): CAP_NET_RAW permitted.
inline std::string net_raw_capability() {
  std::string capability(20, '\0');
  const std::uint32_t words[] = {0x02000001u, 1u << 13, 0, 0, 0};
  std::memcpy(capability.data(), words, sizeof words);
  return capability;
}

// Everything a save must keep of a file, but its content and times.
struct Identity {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  nlink_t links = 0;
  ino_t inode = 0;
  std::map<std::string, std::string> attributes;
  bool operator==(const Identity&) const = default;
};

inline Identity identity_of(const std::string& path) {
  Identity id;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return id;
  id = {st.st_uid, st.st_gid, st.st_mode & 07777, st.st_nlink, st.st_ino, {}};
  char names[4096];
  ssize_t n = ::llistxattr(path.c_str(), names, sizeof names);
  for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
    char value[4096];
    ssize_t v = ::lgetxattr(path.c_str(), names + at, value, sizeof value);
    id.attributes[names + at] = v < 0 ? "?" : std::string(value, static_cast<std::size_t>(v));
  }
  return id;
}

inline void PrintTo(const Identity& id, std::ostream* out) {
  *out << id.owner << ":" << id.group << " mode " << std::oct << id.mode << std::dec << " links " << id.links << " inode " << id.inode;
  for (const auto& [name, value] : id.attributes) *out << " " << name << "(" << value.size() << " bytes)";
}

}  // namespace quorlix::fileio::testing
