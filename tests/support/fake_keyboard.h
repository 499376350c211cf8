/*
 * Scripts the keyboard for the hook thread: press queues events, break_down sets a failure, and
 * every Source from opener() reads the one shared queue under mu_. Source::next blocks on cv_
 * until the keyboard is stopped, has failed or has an event queued, and checks them in that order.
 * So a stop beats a failure, and a failure beats queued events. Each Source sets open_ when it is
 * built and clears it when it is destroyed.
 */
#pragma once
// A scripted keyboard for the hook thread: the test queues low-level events
// (or a breakdown) and the source hands them out in order until stopped.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/keyboard_source.h"

namespace tavik::test {

class FakeKeyboard : public std::enable_shared_from_this<FakeKeyboard> {
 public:
  void press(LowLevelKeyEvent event) {
    std::lock_guard lock(mu_);
    events_.push_back(event);
    cv_.notify_all();
  }
  void break_down(std::string text) {
    std::lock_guard lock(mu_);
    failure_ = std::move(text);
    cv_.notify_all();
  }
  bool open() const {
    std::lock_guard lock(mu_);
    return open_;
  }

  // Each call of the opener gives a source over this keyboard.
  KeyboardSourceOpener opener() {
    // shared_from_this needs the keyboard to be owned by a shared_ptr already; the captured
    // pointer keeps it alive for every source the opener makes.
    auto self = shared_from_this();
    return [self]() -> Result<std::unique_ptr<KeyboardSource>, std::string> {
      return std::unique_ptr<KeyboardSource>(std::make_unique<Source>(self));
    };
  }

 private:
  struct Stop : KeyboardStop {
    explicit Stop(std::shared_ptr<FakeKeyboard> k) : keyboard(std::move(k)) {}
    void stop() override {
      std::lock_guard lock(keyboard->mu_);
      // stopped_ is never cleared, so after one stop every source's next returns an empty event at
      // once.
      keyboard->stopped_ = true;
      keyboard->cv_.notify_all();
    }
    std::shared_ptr<FakeKeyboard> keyboard;
  };

  struct Source : KeyboardSource {
    explicit Source(std::shared_ptr<FakeKeyboard> k) : keyboard(std::move(k)) {
      std::lock_guard lock(keyboard->mu_);
      keyboard->open_ = true;
    }
    ~Source() override {
      std::lock_guard lock(keyboard->mu_);
      keyboard->open_ = false;
    }
    Result<std::optional<LowLevelKeyEvent>, std::string> next() override {
      FakeKeyboard& k = *keyboard;
      std::unique_lock lock(k.mu_);
      k.cv_.wait(lock, [&] { return k.stopped_ || k.failure_ || !k.events_.empty(); });
      // The empty optional is the stop signal; failure_ also stays set, so each later call of next
      // returns the same error.
      if (k.stopped_) return std::optional<LowLevelKeyEvent>();
      if (k.failure_) return Err(*k.failure_);
      std::optional<LowLevelKeyEvent> event = k.events_.front();
      k.events_.pop_front();
      return event;
    }
    std::shared_ptr<KeyboardStop> stop_handle() override { return std::make_shared<Stop>(keyboard); }
    std::shared_ptr<FakeKeyboard> keyboard;
  };

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<LowLevelKeyEvent> events_;
  std::optional<std::string> failure_;
  bool stopped_ = false;
  bool open_ = false;
};

}  // namespace tavik::test
