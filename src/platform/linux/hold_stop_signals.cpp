#include "platform/linux/hold_stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace tavik::platform {

namespace {

// The number of holds in progress, and kStopPending when a stop came during
// one. One word, so that the handler and leave_server_hold cannot both miss
// the stop between reading the count and marking it.
constexpr unsigned kStopPending = 1u << 31;
std::atomic<unsigned> holds{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);

void stop_now() { ::kill(::getpid(), SIGSTOP); }

void on_stop_signal(int) {
  int saved = errno;
  unsigned seen = holds.load();
  for (;;) {
    if ((seen & ~kStopPending) == 0) {
      stop_now();
      break;
    }
    if (holds.compare_exchange_weak(seen, seen | kStopPending)) break;
  }
  errno = saved;
}

}  // namespace

void guard_stop_signals() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) {
      struct sigaction old {};
      // A signal ignored by whoever started us stays ignored.
      if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
      ::sigaction(sig, &action, nullptr);
    }
  });
}

void enter_server_hold() { holds.fetch_add(1); }

void leave_server_hold() {
  unsigned seen = holds.load();
  for (;;) {
    unsigned count = seen & ~kStopPending;
    unsigned next = count == 1 ? 0 : (seen - 1);
    if (holds.compare_exchange_weak(seen, next)) break;
  }
  if ((seen & ~kStopPending) == 1 && (seen & kStopPending)) stop_now();
}

}  // namespace tavik::platform
