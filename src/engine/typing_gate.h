#pragma once
// Closed while a capture that the engine started runs; typing waits at it
// before each character.

#include <condition_variable>
#include <mutex>

namespace tavik {

class TypingGate {
 public:
  void set_open(bool open) {
    {
      std::lock_guard lock(mu_);
      open_ = open;
    }
    cv_.notify_all();
  }
  bool is_open() {
    std::lock_guard lock(mu_);
    return open_;
  }
  // Returns once the gate is open; no time limit.
  void wait_open() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = true;
};

}  // namespace tavik
