#include "platform/windows/main_queue.h"

#include <fmt/format.h>

#include "core/log.h"
#include "core/task_runtime.h"
#include "platform/windows/log_targets.h"

namespace tavik::platform {

namespace {

constexpr UINT kDrain = WM_APP + 1;
constexpr wchar_t kClassName[] = L"TavikMainQueue";

}  // namespace

Result<std::shared_ptr<MainQueue>, std::string> MainQueue::create() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &MainQueue::window_proc;
  wc.hInstance = instance;
  wc.lpszClassName = kClassName;
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return Err(fmt::format("cannot register the main queue's window class (error {})", GetLastError()));
  }
  auto q = std::shared_ptr<MainQueue>(new MainQueue());
  q->window_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  if (!q->window_) return Err(fmt::format("cannot create the main queue's window (error {})", GetLastError()));
  SetWindowLongPtrW(q->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(q.get()));
  return q;
}

MainQueue::~MainQueue() {
  if (window_) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
}

void MainQueue::post(std::function<void()> task) {
  std::lock_guard lock(mu_);
  tasks_.push_back(std::move(task));
  if (scheduled_) return;
  scheduled_ = PostMessageW(window_, kDrain, 0, 0) != 0;
}

LRESULT CALLBACK MainQueue::window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == kDrain) {
    if (auto* q = reinterpret_cast<MainQueue*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
      // A task may drop the last other owner of the queue.
      auto keep = q->shared_from_this();
      q->drain();
    }
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

void MainQueue::drain() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mu_);
    batch.swap(tasks_);
    scheduled_ = false;
  }
  for (auto& task : batch) {
    try {
      task();
    } catch (...) {
      log::error(kShellLog, "a main-thread task failed: {}", current_exception_text());
    }
  }
}

}  // namespace tavik::platform
