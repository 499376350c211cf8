// The signals reach a thread of their own through a pipe; the handler only
// writes one byte to it. No signal is blocked: a mask would be inherited by
// every program this one starts (the web processes, pkexec).
#include "platform/stop_signals.h"

#include <fcntl.h>
#include <glib.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>

#include "core/exit_tasks.h"
#include "core/fatal.h"

namespace tavik::platform {

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

int wake_write = -1;

void on_signal(int) {
  int saved = errno;
  char c = 0;
  // Non-blocking: a full pipe already holds a request.
  (void)::write(wake_write, &c, 1);
  errno = saved;
}

struct Stop {
  std::mutex mu;
  std::function<void()> stop;
};

// Never destroyed: a signal may come while the process ends.
Stop& current() {
  static auto* s = new Stop();
  return *s;
}

gboolean call_stop(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void drop(gpointer data) { delete static_cast<std::function<void()>*>(data); }

void watch(int wake_read) {
  for (;;) {
    char c;
    ssize_t n = ::read(wake_read, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    std::unique_lock lock(current().mu);
    // The start has not got as far as the main loop: end it here. The lock
    // stays held, so that the start cannot hand the loop a stop meanwhile.
    if (!current().stop) end_process(0);
    auto* stop = new std::function<void()>(current().stop);
    lock.unlock();
    // The default context is the main loop's: the call happens there.
    g_idle_add_full(G_PRIORITY_HIGH, call_stop, stop, drop);
  }
}

}  // namespace

void catch_stop_signals() {
  static std::once_flag once;
  std::call_once(once, [] {
    int p[2];
    if (::pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) stop_program("cannot catch the stop signals: no pipe");
    // The reading end blocks: the thread waits in read.
    ::fcntl(p[0], F_SETFL, 0);
    wake_write = p[1];
    try {
      std::thread t(watch, p[0]);
      pthread_setname_np(t.native_handle(), "tavik-signals");
      t.detach();
    } catch (...) {
      stop_program("failed to spawn thread tavik-signals");
    }
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    for (int sig : kStopSignals) ::sigaction(sig, &sa, nullptr);
  });
}

void on_stop_signals(std::function<void()> stop) {
  catch_stop_signals();
  std::lock_guard lock(current().mu);
  current().stop = std::move(stop);
}

}  // namespace tavik::platform
