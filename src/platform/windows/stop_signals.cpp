#include <windows.h>

#include "platform/stop_signals.h"

#include <atomic>
#include <mutex>

#include "platform/windows/stop_requests.h"

namespace tavik::platform {

namespace {

struct StopState {
  std::mutex mu;
  std::function<void()> stop;
  DWORD main_thread = 0;
  bool ran = false;
};

StopState& state() {
  static auto* s = new StopState;  // console events may come while the program ends
  return *s;
}

// How long a closing console, a log-off or a shut-down waits for the normal
// stop before this handler returns (the system ends the process then, at
// the latest after its own few seconds).
constexpr DWORD kEndingWaitMs = 4000;

BOOL WINAPI on_console_event(DWORD event) {
  DWORD main_thread;
  {
    std::lock_guard lock(state().mu);
    main_thread = state().main_thread;
  }
  if (!main_thread) return FALSE;
  PostThreadMessageW(main_thread, kStopRequestMessage, 0, 0);
  switch (event) {
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // Returning lets the system end the process at once; the normal stop
      // ends it from the main thread within this wait.
      Sleep(kEndingWaitMs);
      return TRUE;
    default: return TRUE;
  }
}

}  // namespace

void on_stop_signals(std::function<void()> stop) {
  MSG msg;
  // A thread has a message queue only once it asks for one: requests before
  // the loop runs then wait in it.
  PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  {
    std::lock_guard lock(state().mu);
    state().stop = std::move(stop);
    state().main_thread = GetCurrentThreadId();
  }
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

void run_stop_request() {
  std::function<void()> stop;
  {
    std::lock_guard lock(state().mu);
    if (state().ran || !state().stop) return;
    state().ran = true;
    stop = state().stop;
  }
  stop();
}

bool handle_stop_request(const MSG& msg) {
  if (msg.hwnd != nullptr || msg.message != kStopRequestMessage) return false;
  run_stop_request();
  return true;
}

}  // namespace tavik::platform
