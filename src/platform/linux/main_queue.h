#pragma once
// Work carried to the GTK main thread: tasks posted from any thread run
// there one after another, in the order they were posted.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace tavik::platform {

class MainQueue : public std::enable_shared_from_this<MainQueue> {
 public:
  // after_batch runs on the main thread after each run of queued tasks.
  static std::shared_ptr<MainQueue> create(std::function<void()> after_batch = {}) {
    auto q = std::shared_ptr<MainQueue>(new MainQueue());
    q->after_batch_ = std::move(after_batch);
    return q;
  }
  void post(std::function<void()> task);

 private:
  MainQueue() = default;
  static int drain(void* self);  // a GSourceFunc
  std::mutex mu_;
  std::deque<std::function<void()>> tasks_;
  bool scheduled_ = false;
  std::function<void()> after_batch_;
};

}  // namespace tavik::platform
