#pragma once
// Tells a recording's maximum-length timer that the recording is over, so
// that the timer's thread ends then instead of sleeping out the whole limit.
// Shared by the engine (which signals it when it stops the capture) and the
// timer thread (which waits on it).

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tavik {

class RecordingEnd {
 public:
  void signal() {
    {
      std::lock_guard lock(mu_);
      ended_ = true;
    }
    cv_.notify_all();
  }
  // True once the recording is over; false when the deadline came first.
  bool wait_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mu_);
    return cv_.wait_until(lock, deadline, [&] { return ended_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool ended_ = false;
};

}  // namespace tavik
