/*
 * Keeps one running program per app data folder, using a Unix stream socket. A later launch sends
 * its working folder and path arguments, shuts its writing side, and counts as handed over only
 * when the answer is exactly "ok". The first launch's InstanceServer serves clients one at a time
 * on its own thread and drops other users. For a well-formed message it answers "ok" and posts the
 * paths, as file URLs, as an Opened run event. release wakes that thread through a pipe, joins it
 * and removes the socket file.
 */
#include "shell/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/app_paths.h"

namespace quorlix::shell {

namespace {
constexpr std::string_view kMagic{"QUORLIX-OPEN-1\0", 15};
constexpr std::string_view kAccepted = "ok";
// How long either side waits for the other before giving up on a hand-over.
constexpr int kHandOverTimeoutSeconds = 5;

// Sixteen lowercase hex digits, most significant first: 255 gives "00000000000000ff".
std::string hex64(std::uint64_t v) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, v >>= 4) out[static_cast<std::size_t>(i)] = digits[v & 15];
  return out;
}

// FNV-1a: only to give each app data folder its own short socket name.
std::uint64_t fnv1a(std::string_view s) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

// A folder only this user can enter: owned by us, not a link, no access for group or others.
bool private_folder(const std::string& dir) {
  struct stat st {};
  // lstat, so a symbolic link to a folder fails; mode & 077 rejects any group or other permission
  // bit.
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

bool fill_address(const std::string& path, sockaddr_un& addr) {
  addr = {};
  addr.sun_family = AF_UNIX;
  // sun_path must also hold the terminating NUL, which the zeroing above supplies, so a path of
  // sizeof sun_path bytes is refused.
  if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

// A connected socket to `path`, or none.
Descriptor connect_to(const std::string& path) {
  sockaddr_un addr;
  if (!fill_address(path, addr)) return Descriptor();
  Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid() || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return Descriptor();
  return fd;
}

void set_timeouts(int fd) {
  // Each side handles one connection at a time, so these limits bound how long a silent peer can
  // hold it; setsockopt failures are ignored.
  timeval tv{kHandOverTimeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Sends through the socket without SIGPIPE: a peer gone meanwhile is a failed hand-over.
bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    auto n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Everything the peer sends until it shuts its side, or nothing when it sends more than `limit`.
std::optional<std::string> read_all(int fd, std::size_t limit) {
  std::string out;
  char buf[8192];
  for (;;) {
    auto n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
    // The check follows the append, so up to one buffer past limit may be read before the reply is
    // rejected.
    if (out.size() > limit) return std::nullopt;
  }
}

bool url_safe(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' || c == '.' || c == '_' ||
         c == '~';
}
}  // namespace

std::string instance_socket_path() {
  std::string dir;
  // XDG_RUNTIME_DIR is used only when it is absolute and private. Otherwise a per-user folder
  // under /tmp is created or reused, but only if it passes the same check. An empty result, which
  // fill_address refuses, means no usable folder.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/' && private_folder(runtime)) {
    dir = runtime;
  } else {
    dir = "/tmp/quorlix-" + std::to_string(::getuid());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
    if (!private_folder(dir)) return {};
  }
  return dir + "/quorlix-" + hex64(fnv1a(host::app_data_dir())) + ".sock";
}

HandOver hand_over_from_arguments(const std::vector<std::string>& arguments) {
  HandOver message;
  char buf[PATH_MAX];
  if (::getcwd(buf, sizeof buf)) message.cwd = buf;
  for (std::size_t i = 1; i < arguments.size(); ++i)
    if (!arguments[i].empty() && arguments[i][0] != '-') message.paths.push_back(arguments[i]);
  return message;
}

// Magic, then cwd and each path, each ended by a NUL. For example, cwd "/w" with the path "a.txt"
// gives the magic followed by "/w\0a.txt\0".
std::string encode_hand_over(const HandOver& message) {
  std::string out(kMagic);
  out += message.cwd;
  out += '\0';
  for (const auto& p : message.paths) {
    out += p;
    out += '\0';
  }
  return out;
}

Result<HandOver> decode_hand_over(std::string_view bytes) {
  if (!bytes.starts_with(kMagic)) return std::unexpected(std::string("not a Quorlix hand-over"));
  bytes.remove_prefix(kMagic.size());
  // The final NUL means every find below succeeds, so end is never npos. An empty cwd is kept, but
  // empty paths are dropped.
  if (bytes.empty() || bytes.back() != '\0') return std::unexpected(std::string("a truncated hand-over"));
  HandOver message;
  bool first = true;
  while (!bytes.empty()) {
    auto end = bytes.find('\0');
    std::string field(bytes.substr(0, end));
    bytes.remove_prefix(end + 1);
    if (first)
      message.cwd = std::move(field);
    else if (!field.empty())
      message.paths.push_back(std::move(field));
    first = false;
  }
  return message;
}

std::vector<std::string> hand_over_urls(const HandOver& message) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::vector<std::string> urls;
  for (const auto& p : message.paths) {
    std::string path = p;
    if (path[0] != '/') {
      if (message.cwd.empty()) continue;  // cannot be made absolute, so no file URL names it
      path = message.cwd + (message.cwd.ends_with('/') ? "" : "/") + path;
    }
    std::string url = "file://";
    for (unsigned char c : path) {
      if (url_safe(c)) {
        url += static_cast<char>(c);
      } else {
        url += '%';
        url += hex[c >> 4];
        url += hex[c & 15];
      }
    }
    urls.push_back(std::move(url));
  }
  return urls;
}

bool hand_over_to_running_instance(const std::string& socket_path, const HandOver& message) {
  const Descriptor fd = connect_to(socket_path);
  if (!fd.valid()) return false;
  set_timeouts(fd.get());
  // Shutting the write side lets the server's read_all see end of stream. A read error, more than
  // 64 bytes, or any answer but "ok" is a failed hand-over.
  return send_all(fd.get(), encode_hand_over(message)) && ::shutdown(fd.get(), SHUT_WR) == 0 &&
         read_all(fd.get(), 64).value_or(std::string()) == kAccepted;
}

// ---------------------------------------------------------------- the server

Result<std::shared_ptr<InstanceServer>> InstanceServer::listen(host::Host& host, const std::string& socket_path) {
  // A successful connect means a live server owns the path. Only otherwise is an existing socket
  // file treated as left over and unlinked before bind.
  if (connect_to(socket_path).valid()) return std::unexpected(std::string("another Quorlix is running"));
  sockaddr_un addr;
  if (!fill_address(socket_path, addr)) return std::unexpected(std::string("no usable path for the instance socket"));
  ::unlink(socket_path.c_str());  // left behind by a run that ended without cleaning up
  Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return std::unexpected(os_error_text(errno));
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::chmod(socket_path.c_str(), 0600) != 0 ||
      ::listen(fd.get(), 8) != 0)
    return std::unexpected(os_error_text(errno));
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) {
    int err = errno;
    ::unlink(socket_path.c_str());
    return std::unexpected(os_error_text(err));
  }
  std::shared_ptr<InstanceServer> server(new InstanceServer(host, socket_path, std::move(fd), Descriptor(wake[0]), Descriptor(wake[1])));
  // The thread holds a raw pointer; the destructor calls release, which joins the thread before
  // the object goes away.
  server->thread_ = std::thread([raw = server.get()] { raw->serve(); });
  return server;
}

InstanceServer::InstanceServer(host::Host& host, std::string path, Descriptor fd, Descriptor wake_read, Descriptor wake_write)
    : host_(host), path_(std::move(path)), fd_(std::move(fd)), wake_read_(std::move(wake_read)), wake_write_(std::move(wake_write)) {}

InstanceServer::~InstanceServer() { release(); }

void InstanceServer::release() {
  // exchange makes release run once. The join comes before the listening descriptor is closed, so
  // serve never polls a closed descriptor.
  if (released_.exchange(true)) return;
  char byte = 1;
  (void)!::write(wake_write_.get(), &byte, 1);
  if (thread_.joinable()) thread_.join();
  fd_.reset();
  ::unlink(path_.c_str());
}

void InstanceServer::serve() {
  for (;;) {
    pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const Descriptor client(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client.valid()) continue;
    ucred peer{};
    socklen_t len = sizeof peer;
    // Only the same user may hand files over; anything else is dropped without an answer.
    if (::getsockopt(client.get(), SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::getuid()) continue;
    set_timeouts(client.get());
    auto bytes = read_all(client.get(), kMaxHandOverBytes);
    // A failed or oversized read becomes an empty error, so only a decodable message is answered
    // "ok". Others are closed silently, which the sender sees as a failed hand-over.
    auto message = bytes ? decode_hand_over(*bytes) : Result<HandOver>(std::unexpected(std::string()));
    if (message) (void)send_all(client.get(), kAccepted);
    if (!message) continue;
    // The URLs are built on this thread; delivering the Opened event is handed to host_.post.
    host_.post([&host = host_, urls = hand_over_urls(*message)] { host.deliver_run_event({host::RunEventKind::Opened, urls}); });
  }
}

}  // namespace quorlix::shell
