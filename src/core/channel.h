#pragma once
// Unbounded multi-sender, single-receiver channel. It closes for the receiver
// when the last Sender is released (after the queued items are drained), and
// for senders when the Receiver is released.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tavik {

namespace detail {
template <class T>
struct ChannelCore {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<T> items;
  size_t senders = 0;
  bool receiver_alive = true;
};
}  // namespace detail

template <class T>
class Receiver;
template <class T>
class Sender;
template <class T>
std::pair<Sender<T>, Receiver<T>> channel();

template <class T>
class Sender {
 public:
  Sender() = default;
  Sender(const Sender& o) : core_(o.core_) { attach(); }
  Sender(Sender&& o) noexcept : core_(std::move(o.core_)) {}
  Sender& operator=(Sender o) noexcept {
    std::swap(core_, o.core_);
    return *this;
  }
  ~Sender() { release(); }

  // False when the receiver is gone; the value is then dropped.
  bool send(T value) const {
    if (!core_) return false;
    {
      std::lock_guard lock(core_->mu);
      if (!core_->receiver_alive) return false;
      core_->items.push_back(std::move(value));
    }
    core_->cv.notify_one();
    return true;
  }

  void release() {
    if (!core_) return;
    bool last;
    {
      std::lock_guard lock(core_->mu);
      last = --core_->senders == 0;
    }
    if (last) core_->cv.notify_all();
    core_.reset();
  }

  explicit operator bool() const { return core_ != nullptr; }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> channel();
  explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) { attach(); }
  void attach() {
    if (!core_) return;
    std::lock_guard lock(core_->mu);
    ++core_->senders;
  }
  std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    close();
    core_ = std::move(o.core_);
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // Blocks for the next value; nothing once every sender is gone and the queue is empty.
  std::optional<T> recv() {
    std::unique_lock lock(core_->mu);
    core_->cv.wait(lock, [&] { return !core_->items.empty() || core_->senders == 0; });
    return pop(lock);
  }

  template <class Rep, class Period>
  std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(core_->mu);
    core_->cv.wait_for(lock, timeout, [&] { return !core_->items.empty() || core_->senders == 0; });
    return pop(lock);
  }

  // The last receive: waits like recv_for, then closes the channel in the
  // same hold of its lock. A value either arrives here or its send fails;
  // none is accepted and then dropped unseen.
  template <class Rep, class Period>
  std::optional<T> recv_for_then_close(std::chrono::duration<Rep, Period> timeout) {
    std::optional<T> got;
    std::deque<T> dropped;
    {
      std::unique_lock lock(core_->mu);
      core_->cv.wait_for(lock, timeout, [&] { return !core_->items.empty() || core_->senders == 0; });
      got = pop(lock);
      core_->receiver_alive = false;
      dropped.swap(core_->items);
    }
    core_.reset();
    return got;
  }

  std::optional<T> try_recv() {
    std::unique_lock lock(core_->mu);
    return pop(lock);
  }

  // True once every sender is gone (queued items may still wait).
  bool disconnected() const {
    std::lock_guard lock(core_->mu);
    return core_->senders == 0;
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> channel();
  explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
  std::optional<T> pop(std::unique_lock<std::mutex>&) {
    if (core_->items.empty()) return std::nullopt;
    T v = std::move(core_->items.front());
    core_->items.pop_front();
    return v;
  }
  void close() {
    if (!core_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(core_->mu);
      core_->receiver_alive = false;
      dropped.swap(core_->items);
    }
    core_.reset();
  }
  std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
  auto core = std::make_shared<detail::ChannelCore<T>>();
  return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace tavik
