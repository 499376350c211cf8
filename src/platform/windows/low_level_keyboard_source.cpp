// The keyboard of the Windows desktop: a WH_KEYBOARD_LL hook on the thread
// that opens the source. The system calls the hook procedure on that thread
// while it waits for messages, so next() is a message loop: the procedure
// queues the event's record and posts the thread a wake-up, which ends the
// loop's wait. WM_QUIT, posted by the stop handle, ends it for good.

#include <windows.h>

#include <atomic>
#include <deque>
#include <mutex>

#include "platform/windows/facilities.h"
#include "platform/windows/owners.h"
#include "platform/windows/windows_error.h"

namespace tavik::platform {

namespace {

// Posted by the hook procedure to its own thread: records are waiting.
constexpr UINT kRecordsWaiting = WM_APP + 0x4B;

// Posts WM_QUIT to the hook thread, once, while its source lives; after that
// a thread of that id may be another one, so it posts nothing.
class QuitPoster : public KeyboardStop {
 public:
  explicit QuitPoster(DWORD thread_id) : thread_id_(thread_id) {}
  void stop() override {
    stopped_.store(true);
    std::lock_guard lock(mutex_);
    if (alive_ && !posted_) posted_ = PostThreadMessageW(thread_id_, WM_QUIT, 0, 0) != 0;
  }
  bool stopped() const { return stopped_.load(); }
  void mark_stopped() { stopped_.store(true); }
  // Whether a WM_QUIT of ours went to the thread; none is posted after this.
  bool source_gone() {
    std::lock_guard lock(mutex_);
    alive_ = false;
    return posted_;
  }

 private:
  const DWORD thread_id_;
  std::atomic<bool> stopped_{false};
  std::mutex mutex_;
  bool alive_ = true;
  bool posted_ = false;
};

class LowLevelKeyboardSource;

// The source of this thread, for the hook procedure, which gets no user data.
thread_local LowLevelKeyboardSource* t_source = nullptr;

class LowLevelKeyboardSource final : public KeyboardSource {
 public:
  explicit LowLevelKeyboardSource(std::shared_ptr<QuitPoster> stop) : stop_(std::move(stop)) { t_source = this; }

  ~LowLevelKeyboardSource() override {
    hook_.reset();
    t_source = nullptr;
    // A stop that next() never read would end the thread's next message
    // loop; a wake-up would reach it as a stray message.
    MSG left;
    if (stop_->source_gone() && !quit_read_) PeekMessageW(&left, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    while (PeekMessageW(&left, nullptr, kRecordsWaiting, kRecordsWaiting, PM_REMOVE)) {
    }
  }

  void hold(HookOwned hook) { hook_ = std::move(hook); }

  Result<std::optional<LowLevelKeyEvent>, std::string> next() override {
    for (;;) {
      if (stop_->stopped()) return std::optional<LowLevelKeyEvent>();
      if (!pending_.empty()) {
        std::optional<LowLevelKeyEvent> event = pending_.front();
        pending_.pop_front();
        return event;
      }
      MSG message;
      // Messages are neither translated nor dispatched: this thread has no
      // windows, and the hook procedure runs inside the wait.
      const BOOL got = GetMessageW(&message, nullptr, 0, 0);
      if (got == 0) {
        quit_read_ = true;
        stop_->mark_stopped();  // a WM_QUIT from elsewhere ends the source too
        return std::optional<LowLevelKeyEvent>();
      }
      if (got == -1) return Err(windows_error_text(GetLastError()));
      if (message.message == kRecordsWaiting) wake_posted_ = false;
    }
  }

  std::shared_ptr<KeyboardStop> stop_handle() override { return stop_; }

  // On this thread, from the hook procedure: quick, no lock, no wait.
  void record(WPARAM message, const KBDLLHOOKSTRUCT& key) noexcept {
    try {
      pending_.push_back({static_cast<uint32_t>(message), key.vkCode, key.scanCode, key.flags});
    } catch (...) {
      return;  // out of memory: the key goes unseen rather than the hook failing
    }
    if (!wake_posted_) wake_posted_ = PostThreadMessageW(GetCurrentThreadId(), kRecordsWaiting, 0, 0) != 0;
  }

 private:
  std::shared_ptr<QuitPoster> stop_;
  HookOwned hook_;
  std::deque<LowLevelKeyEvent> pending_;
  bool wake_posted_ = false;
  bool quit_read_ = false;
};

// Windows removes a hook that keeps the desktop's keyboard waiting, so this
// only copies the record; the event always goes on to the next hook.
LRESULT CALLBACK keyboard_hook_proc(int code, WPARAM message, LPARAM data) {
  if (code == HC_ACTION && t_source) t_source->record(message, *reinterpret_cast<const KBDLLHOOKSTRUCT*>(data));
  return CallNextHookEx(nullptr, code, message, data);
}

}  // namespace

Result<std::unique_ptr<KeyboardSource>, std::string> create_low_level_keyboard_source() {
  // One procedure serves the thread's hook: a second would see each key twice.
  if (t_source) return Err(std::string("this thread already has a keyboard hook"));
  // The thread's message queue must exist before the stop handle can post
  // WM_QUIT to it.
  MSG ignored;
  PeekMessageW(&ignored, nullptr, 0, 0, PM_NOREMOVE);
  auto source = std::make_unique<LowLevelKeyboardSource>(std::make_shared<QuitPoster>(GetCurrentThreadId()));
  HookOwned hook(SetWindowsHookExW(WH_KEYBOARD_LL, keyboard_hook_proc, GetModuleHandleW(nullptr), 0));
  if (!hook) return Err(windows_error_text(GetLastError()));
  source->hold(std::move(hook));
  return std::unique_ptr<KeyboardSource>(std::move(source));
}

}  // namespace tavik::platform
