#include "updater/detail/privileged.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <vector>

#include "core/descriptor.h"
#include "core/descriptor_limit.h"
#include "updater/detail/tree_install.h"

extern char** environ;

namespace quorlix::updater::detail {

namespace {
// The install helper has a line or two to say on standard error; of more, this much is kept.
constexpr std::size_t kMaxErrorBytes = 64 * 1024;

Result<void> write_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  if (int e = write_whole_file(path, bytes.data(), bytes.size(), O_CREAT | O_EXCL | O_NOFOLLOW, 0600))
    return std::unexpected("cannot write " + path + ": " + os_error_text(e));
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
  Descriptor from_child(pipe_fds[0]);
  Descriptor child_errors(pipe_fds[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, child_errors.get(), 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The limit it would have had, where the system lets us: not through a set-user-ID pkexec
  // started by an ordinary user, which is the system's to set.
  if (rc == 0) (void)give_starting_descriptor_limit(pid);
  // The child holds its own copy: the pipe ends when the child is done with it.
  child_errors.reset();
  if (rc != 0) return std::unexpected("cannot start " + argv[0] + ": " + os_error_text(rc));
  Spawned out;
  // Read to the end, kept or not, so that the child never waits on a full pipe. A failed read
  // ends what is kept, not the run.
  (void)read_up_to(from_child.get(), std::numeric_limits<std::uint64_t>::max(), [&](std::span<const std::uint8_t> piece) {
    out.errors.append(reinterpret_cast<const char*>(piece.data()), std::min(piece.size(), kMaxErrorBytes - out.errors.size()));
    return true;
  });
  from_child.reset();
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
