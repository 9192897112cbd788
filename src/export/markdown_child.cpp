#include "export/detail/markdown_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <set>
#include <vector>

#include "core/descriptor.h"
#include "core/descriptor_limit.h"
#include "core/own_executable.h"

extern char** environ;

namespace quorlix::exporting {

namespace detail {

namespace {

// The address space a render may take. The program's own mappings (libraries, stacks) take
// about 30 MB; the parse of ordinary Markdown (prose, lists, code, links) peaks near 20 bytes
// of address space per byte of source, and the HTML a few bytes more. A small text may still
// hold tables of up to the 2,500,000 cells the table check lets through, about 1 GB: the floor
// gives room for that. So no document that renders today fails here, while a blow-up is
// stopped at a few times what its text could need.
constexpr std::uint64_t kAddressSpaceFloor = std::uint64_t{2} << 30;
constexpr std::uint64_t kAddressSpacePerByte = 64;

// Built on first use, so that a setting made while statics are initialised holds.
struct RendererOverride {
  std::mutex mutex;
  std::string path;  // guarded by mutex
};
RendererOverride& renderer_override() {
  static RendererOverride o;
  return o;
}

std::string renderer_path() {
  {
    auto& o = renderer_override();
    std::lock_guard lock(o.mutex);
    if (!o.path.empty()) return o.path;
  }
  static const std::string beside = renderer_beside(own_executable_path());
  return beside;
}

// The renders running now, so that the program's end can kill them; a pid stays here until
// just before it is reaped, so a kill never reaches a process that reused its number.
struct Running {
  std::mutex mutex;
  std::set<pid_t> pids;
  bool stopped = false;
};
Running& running() {
  static Running r;
  return r;
}

std::string number_text(double value) {
  char text[64];
  auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

}  // namespace

RenderLimits render_limits(std::size_t source_bytes, std::chrono::seconds deadline) {
  std::uint64_t per_source = source_bytes > (std::numeric_limits<std::uint64_t>::max() - kAddressSpaceFloor) / kAddressSpacePerByte
                                 ? std::numeric_limits<std::uint64_t>::max() - kAddressSpaceFloor
                                 : source_bytes * kAddressSpacePerByte;
  // CPU time one second past the wall deadline: the parent kills first; the limit holds a
  // renderer whose parent is gone.
  return {static_cast<std::uint64_t>(deadline.count()) + 1, kAddressSpaceFloor + per_source};
}

bool ended_by_limits(int signal, std::chrono::microseconds cpu, const RenderLimits& limits) {
  switch (signal) {
    case SIGXCPU:  // its CPU time ran out
    case SIGABRT:  // an allocation failed under its address-space limit, and it aborted
    case SIGSEGV:  // its stack could not grow under that limit (a document nested too deep)
      return true;
    // The kernel's own kill at the hard CPU limit looks like any other kill -9 (an outside
    // one, the out-of-memory killer's) but for the time used.
    case SIGKILL: return cpu >= std::chrono::seconds(limits.cpu_seconds);
    default: return false;
  }
}

std::string encode_render_input(std::string_view source, const TableWidths& widths) {
  std::string out = std::to_string(widths.size()) + "\n";
  for (const auto& item : widths) {
    if (!item) {
      out += "-\n";
      continue;
    }
    for (std::size_t i = 0; i < item->size(); ++i) {
      if (i > 0) out += ' ';
      out += number_text((*item)[i]);
    }
    out += '\n';
  }
  out.append(source);
  return out;
}

std::optional<RenderInput> decode_render_input(std::string_view input) {
  RenderInput decoded;
  std::size_t at = 0;
  auto next_line = [&](std::string_view& line) {
    auto end = input.find('\n', at);
    if (end == std::string_view::npos) return false;
    line = input.substr(at, end - at);
    at = end + 1;
    return true;
  };
  std::string_view line;
  if (!next_line(line)) return std::nullopt;
  std::size_t count = 0;
  if (auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), count);
      ec != std::errc{} || end != line.data() + line.size())
    return std::nullopt;
  // Each item takes a line, so a count past the input's length is malformed, not a reservation.
  if (count > input.size()) return std::nullopt;
  decoded.widths.reserve(count);
  for (std::size_t n = 0; n < count; ++n) {
    if (!next_line(line)) return std::nullopt;
    if (line == "-") {
      decoded.widths.emplace_back();
      continue;
    }
    std::vector<double> columns;
    const char* p = line.data();
    const char* end = line.data() + line.size();
    while (p < end) {
      double value = 0;
      auto [after, ec] = std::from_chars(p, end, value);
      if (ec != std::errc{} || (after < end && *after != ' ')) return std::nullopt;
      columns.push_back(value);
      p = after < end ? after + 1 : after;
    }
    decoded.widths.emplace_back(std::move(columns));
  }
  decoded.source_at = at;
  return decoded;
}

std::string renderer_beside(std::string_view executable) {
  auto slash = executable.rfind('/');
  if (slash == std::string_view::npos) return kMarkdownRendererName;
  auto folder = executable.substr(0, slash);
  auto up = folder.rfind('/');
  if (up != std::string_view::npos && up > 0 && folder.substr(up + 1) == "bin")
    return std::string(folder.substr(0, up)) + "/libexec/" + kMarkdownRendererName;
  return std::string(folder) + "/" + kMarkdownRendererName;
}

void use_markdown_renderer(std::string path) {
  auto& o = renderer_override();
  std::lock_guard lock(o.mutex);
  o.path = std::move(path);
}

}  // namespace detail

namespace {

using Clock = std::chrono::steady_clock;

// What came of one run of the renderer.
struct Ended {
  int status = 0;
  bool timed_out = false;
  bool stopped = false;              // killed because the program is ending
  std::chrono::microseconds cpu{0};  // the CPU time it used, user and system
  std::string output;
};

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// Feeds `input` to the child on `to_child` and gathers what it writes on `from_child` until it
// closes its output, or the deadline passes. Both descriptors are the parent's own.
bool exchange(Descriptor& to_child, const Descriptor& from_child, std::string_view input, Clock::time_point deadline, std::string& output) {
  std::size_t sent = 0;
  if (input.empty()) to_child.reset();
  char buffer[64 * 1024];
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd fds[2] = {{from_child.get(), POLLIN, 0}, {to_child.get(), POLLOUT, 0}};
    int n = ::poll(fds, to_child.valid() ? 2 : 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return true;  // the child's status tells
    }
    if (to_child.valid() && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      auto wrote = ::send(to_child.get(), input.data() + sent, input.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (wrote > 0) sent += static_cast<std::size_t>(wrote);
      // A child that stopped reading has ended or will: its status tells which way.
      if (sent == input.size() || (wrote < 0 && errno != EAGAIN && errno != EINTR)) to_child.reset();
    }
    if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
      auto got = ::read(from_child.get(), buffer, sizeof buffer);
      if (got > 0) {
        output.append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        return true;
      }
    }
  }
}

Result<Ended> run_renderer(const std::string& program, std::string_view input, const detail::RenderLimits& limits,
                           std::chrono::seconds deadline) {
  auto cannot_start = [&](int error) {
    return std::unexpected("couldn't start the Markdown renderer " + program + ": " + os_error_text(error));
  };
  int sockets[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return cannot_start(errno);
  Descriptor to_child(sockets[0]), child_input(sockets[1]);
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return cannot_start(errno);
  Descriptor from_child(pipe_fds[0]), child_output(pipe_fds[1]);

  SpawnSetup setup;
  posix_spawn_file_actions_adddup2(&setup.actions_, child_input.get(), 0);
  posix_spawn_file_actions_adddup2(&setup.actions_, child_output.get(), 1);
  // Only the three standard descriptors reach the renderer, whatever other threads hold open.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions_, 3);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&setup.attributes_, &none);
  posix_spawnattr_setsigdefault(&setup.attributes_, &all);
  posix_spawnattr_setflags(&setup.attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::string cpu = std::to_string(limits.cpu_seconds), memory = std::to_string(limits.address_space);
  std::string render = "--render";
  char* argv[] = {const_cast<char*>(program.c_str()), render.data(), cpu.data(), memory.data(), nullptr};

  auto& running = detail::running();
  pid_t pid = 0;
  {
    std::lock_guard lock(running.mutex);
    if (running.stopped) return std::unexpected(std::string(kTooComplexText));
    if (int rc = ::posix_spawn(&pid, program.c_str(), &setup.actions_, &setup.attributes_, argv, environ); rc != 0) return cannot_start(rc);
    running.pids.insert(pid);
    // Before it reads a byte: the renderer has the descriptors it would have had.
    (void)give_starting_descriptor_limit(pid);
  }
  child_input.reset();
  child_output.reset();

  Ended ended;
  ended.timed_out = !exchange(to_child, from_child, input, Clock::now() + deadline, ended.output);
  to_child.reset();
  from_child.reset();
  {
    std::lock_guard lock(running.mutex);
    running.pids.erase(pid);
    ended.stopped = running.stopped;
  }
  // Still unreaped, so the number is still the renderer's.
  if (ended.timed_out) ::kill(pid, SIGKILL);
  rusage used{};
  while (::wait4(pid, &ended.status, 0, &used) < 0) {
    if (errno != EINTR) return std::unexpected("couldn't wait for the Markdown renderer: " + os_error_text(errno));
  }
  auto micros = [](const timeval& t) { return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec); };
  ended.cpu = micros(used.ru_utime) + micros(used.ru_stime);
  return ended;
}

}  // namespace

Result<std::string> render_markdown_contained(std::string_view source, const TableWidths& widths, std::chrono::seconds deadline) {
  auto limits = detail::render_limits(source.size(), deadline);
  QX_TRY(ended, run_renderer(detail::renderer_path(), detail::encode_render_input(source, widths), limits, deadline));
  if (!ended.timed_out && WIFEXITED(ended.status) && WEXITSTATUS(ended.status) == 0) return std::move(ended.output);
  // Killed for time here, or killed as the program ends.
  if (ended.timed_out || ended.stopped) return std::unexpected(std::string(kTooComplexText));
  if (WIFSIGNALED(ended.status)) {
    if (detail::ended_by_limits(WTERMSIG(ended.status), ended.cpu, limits)) return std::unexpected(std::string(kTooComplexText));
    return std::unexpected(std::string(kRendererStoppedText));
  }
  return std::unexpected("the Markdown renderer failed with exit code " + std::to_string(WEXITSTATUS(ended.status)));
}

void stop_markdown_renders() {
  auto& running = detail::running();
  std::lock_guard lock(running.mutex);
  running.stopped = true;
  for (pid_t pid : running.pids) ::kill(pid, SIGKILL);
}

int run_markdown_renderer(int argc, char** argv) {
  auto fail = [](const char* why) {
    std::fprintf(stderr, "quorlix-markdown: %s\n", why);
    return 2;
  };
  if (argc != 4 || std::string_view(argv[1]) != "--render")
    return fail("usage: quorlix-markdown --render <CPU seconds> <address-space bytes>");
  auto number = [](std::string_view text, std::uint64_t& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size();
  };
  detail::RenderLimits limits{};
  if (!number(argv[2], limits.cpu_seconds) || !number(argv[3], limits.address_space)) return fail("the limits are not numbers");
  // Limits first, before a byte of the document is read. A renderer outliving the program
  // goes with it.
  // A limit the program already runs under (ulimit) stays when it is the lower one.
  auto lower = [](int resource, rlim_t soft, rlim_t hard) {
    rlimit now{};
    if (::getrlimit(resource, &now) != 0) return false;
    rlimit wanted{std::min(soft, now.rlim_max), std::min(hard, now.rlim_max)};
    return ::setrlimit(resource, &wanted) == 0;
  };
  if (!lower(RLIMIT_CPU, limits.cpu_seconds, limits.cpu_seconds + 1) ||
      (detail::kAddressSpaceLimited && !lower(RLIMIT_AS, limits.address_space, limits.address_space)))
    return fail("cannot set its limits");
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);

  auto input = read_up_to(0, std::numeric_limits<std::uint64_t>::max());
  if (!input) return fail("cannot read its input");
  std::string_view text(reinterpret_cast<const char*>(input->data()), input->size());
  auto decoded = detail::decode_render_input(text);
  if (!decoded) return fail("malformed input");
  auto html = render_markdown(text.substr(decoded->source_at), decoded->widths);
  if (write_all(1, html.data(), html.size()) != 0) return fail("cannot write its output");
  return 0;
}

}  // namespace quorlix::exporting
