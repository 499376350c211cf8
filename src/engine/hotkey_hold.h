#pragma once
// Whether the push-to-talk key is down, as the push-to-talk thread sees it:
// from the key down that gave Pressed until its release, a change of the
// key, or the end of that thread. Unlike the typing gate it stays set when
// the maximum length has ended the recording while the key is still held.

#include <condition_variable>
#include <mutex>

namespace tavik {

class HotkeyHold {
 public:
  void set(bool held) {
    {
      std::lock_guard lock(mu_);
      held_ = held;
    }
    cv_.notify_all();
  }
  bool is_held() {
    std::lock_guard lock(mu_);
    return held_;
  }
  // Returns false at once when the key is up; else waits for its release
  // (no time limit) and returns true.
  bool wait_released() {
    std::unique_lock lock(mu_);
    if (!held_) return false;
    cv_.wait(lock, [&] { return !held_; });
    return true;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false;
};

}  // namespace tavik
