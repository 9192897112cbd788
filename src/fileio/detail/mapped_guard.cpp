#include "fileio/scan.h"

#include <csetjmp>
#include <csignal>
#include <cstring>
#include <mutex>

namespace quorlix::fileio {

namespace {

// Initial-exec TLS (a static library in the program), so reading it in the handler is safe.
thread_local sigjmp_buf* t_jump = nullptr;
struct sigaction g_previous {};

void on_sigbus(int sig, siginfo_t* info, void* uctx) {
  if (sigjmp_buf* jump = t_jump) siglongjmp(*jump, 1);
  // Not ours: hand it to whoever handled it before, or let the default action happen.
  if (g_previous.sa_flags & SA_SIGINFO) {
    if (g_previous.sa_sigaction) return g_previous.sa_sigaction(sig, info, uctx);
  } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN && g_previous.sa_handler) {
    return g_previous.sa_handler(sig);
  }
  signal(SIGBUS, SIG_DFL);  // the faulting read runs again and ends the process as it would have
}

void install_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_sigaction = on_sigbus;
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGBUS, &sa, &g_previous);
  });
}

}  // namespace

bool run_guarded(void (*body)(void*), void* ctx) {
  install_handler();
  sigjmp_buf jump;
  sigjmp_buf* outer = t_jump;
  // The mask is saved so that SIGBUS is unblocked again after the jump.
  if (sigsetjmp(jump, 1) != 0) {
    t_jump = outer;
    return false;
  }
  t_jump = &jump;
  body(ctx);
  t_jump = outer;
  return true;
}

}  // namespace quorlix::fileio
