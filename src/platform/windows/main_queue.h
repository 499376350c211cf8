#pragma once
// Work carried to the main thread: tasks posted from any thread run there one
// after another, in the order they were posted, woken by a message to a
// message-only window of that thread.

#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "core/result.h"

namespace tavik::platform {

class MainQueue : public std::enable_shared_from_this<MainQueue> {
 public:
  // On the main thread.
  static Result<std::shared_ptr<MainQueue>, std::string> create();
  ~MainQueue();
  void post(std::function<void()> task);

 private:
  MainQueue() = default;
  static LRESULT CALLBACK window_proc(HWND, UINT, WPARAM, LPARAM);
  void drain();

  HWND window_ = nullptr;  // owned: destroyed with the queue, on the main thread
  std::mutex mu_;
  std::deque<std::function<void()>> tasks_;
  bool scheduled_ = false;
};

}  // namespace tavik::platform
