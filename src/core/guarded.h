#pragma once
// A value that is only reachable while its own lock is held.

#include <mutex>
#include <utility>

namespace tavik {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  class Access {
   public:
    Access(std::mutex& mu, T& value) : lock_(mu), value_(value) {}
    T& operator*() { return value_; }
    T* operator->() { return &value_; }

   private:
    std::unique_lock<std::mutex> lock_;
    T& value_;
  };

  Access lock() { return Access(mu_, value_); }

  // A copy taken under the lock; the lock is released on return.
  T get() {
    std::lock_guard lock(mu_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mu_);
    value_ = std::move(value);
  }

 private:
  std::mutex mu_;
  T value_{};
};

}  // namespace tavik
