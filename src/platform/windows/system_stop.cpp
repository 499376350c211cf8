#include "platform/windows/system_stop.h"

#include <windows.h>

#include <mutex>

#include "core/exit_tasks.h"
#include "platform/stop_signals.h"

namespace tavik::platform {

namespace {

struct StopRequests {
  std::mutex mu;
  std::function<void()> stop;
  std::function<void(std::function<void()>)> post;
  bool pending = false;
};

StopRequests& requests() {
  static auto* r = new StopRequests();  // never destroyed: the console handler may run at exit
  return *r;
}

void post_pending(std::unique_lock<std::mutex>& lock) {
  auto& r = requests();
  if (!r.pending || !r.post || !r.stop) return;
  r.pending = false;
  auto post = r.post;
  auto stop = r.stop;
  lock.unlock();
  post(stop);
}

BOOL WINAPI on_console_event(DWORD event) {
  {
    std::lock_guard lock(requests().mu);
    // The start has not got as far as the main loop: end it here, cleanly.
    if (!requests().stop) end_process(0);
  }
  request_stop();
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    // The process ends when this returns: give the main thread its stop first.
    Sleep(10000);
  }
  return TRUE;
}

}  // namespace

void catch_stop_signals() {
  static std::once_flag once;
  std::call_once(once, [] { SetConsoleCtrlHandler(on_console_event, TRUE); });
}

void on_stop_signals(std::function<void()> stop) {
  {
    std::unique_lock lock(requests().mu);
    requests().stop = std::move(stop);
    post_pending(lock);
  }
  catch_stop_signals();
}

void open_stop_requests(std::function<void(std::function<void()>)> post_to_main) {
  std::unique_lock lock(requests().mu);
  requests().post = std::move(post_to_main);
  post_pending(lock);
}

void request_stop() {
  std::unique_lock lock(requests().mu);
  requests().pending = true;
  post_pending(lock);
}

bool stop_now() {
  std::function<void()> stop;
  {
    std::lock_guard lock(requests().mu);
    stop = requests().stop;
  }
  if (!stop) return false;
  stop();
  return true;
}

}  // namespace tavik::platform
