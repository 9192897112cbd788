#include "updater/detail/privileged.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "updater/detail/tree_install.h"

extern char** environ;

namespace quorlix::updater::detail {

namespace {
Result<void> write_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected("cannot write " + path + ": " + os_error_text(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      return std::unexpected("cannot write " + path + ": " + os_error_text(e));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return std::unexpected("cannot write " + path + ": " + os_error_text(errno));
  return {};
}

std::string temp_folder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && *tmp == '/' ? tmp : "/tmp";
  if (base.size() > 1 && base.ends_with('/')) base.pop_back();
  return base + "/quorlix-update-XXXXXX";
}

std::string last_line(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  auto nl = text.rfind('\n');
  return nl == std::string::npos ? text : text.substr(nl + 1);
}

struct Spawned {
  int status = 0;
  std::string errors;  // what the child wrote on standard error
};

Result<Spawned> run(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::unexpected("cannot start " + argv[0] + ": " + os_error_text(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (rc != 0) {
    ::close(pipe_fds[0]);
    return std::unexpected("cannot start " + argv[0] + ": " + os_error_text(rc));
  }
  Spawned out;
  char buf[4096];
  while (true) {
    auto n = ::read(pipe_fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // A helper has a line or two to say; more is kept only up to a bound.
    if (out.errors.size() < 64 * 1024) out.errors.append(buf, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  while (::waitpid(pid, &out.status, 0) < 0) {
    if (errno != EINTR) return std::unexpected("cannot wait for " + argv[0] + ": " + os_error_text(errno));
  }
  return out;
}
}  // namespace

Result<void> install_with_helper(const std::string& pkexec, const std::string& helper, std::span<const std::uint8_t> package,
                                 std::string_view signature_setting) {
  if (::access(helper.c_str(), X_OK) != 0)
    return std::unexpected("The install helper " + helper + " is missing, so the update cannot be installed with administrator rights");
  std::string folder = temp_folder();
  if (!::mkdtemp(folder.data())) return std::unexpected("cannot make a temporary folder for the update: " + os_error_text(errno));
  struct Cleanup {
    std::string path;
    ~Cleanup() { (void)remove_tree(path); }
  } cleanup{folder};

  const std::string package_file = folder + "/update.tar.gz";
  const std::string signature_file = folder + "/update.tar.gz.sig";
  if (auto wrote = write_file(package_file, package); !wrote) return wrote;
  std::span<const std::uint8_t> signature(reinterpret_cast<const std::uint8_t*>(signature_setting.data()), signature_setting.size());
  if (auto wrote = write_file(signature_file, signature); !wrote) return wrote;

  QX_TRY(ended, run({pkexec, helper, "install", package_file, signature_file}));
  if (WIFEXITED(ended.status)) {
    int code = WEXITSTATUS(ended.status);
    if (code == 0) return {};
    if (code == 126 || code == 127) return std::unexpected(std::string(kAuthenticationFailed));
    auto said = last_line(ended.errors);
    if (!said.empty()) return std::unexpected(said);
    return std::unexpected("The install helper failed with exit code " + std::to_string(code));
  }
  return std::unexpected("The install helper ended by signal " + std::to_string(WTERMSIG(ended.status)));
}

}  // namespace quorlix::updater::detail
