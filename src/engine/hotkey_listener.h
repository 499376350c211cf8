#pragma once
// The application's handle on the running keyboard-hook and push-to-talk
// threads. Releasing it stops both.

#include <cstdint>
#include <memory>

#include "engine/hook_message.h"
#include "platform/keyboard_source.h"

namespace tavik {

class HotkeyListener {
 public:
  HotkeyListener(HookMessageSender sender, std::shared_ptr<KeyboardStop> hook_stop)
      : sender_(std::move(sender)), hook_stop_(std::move(hook_stop)) {}
  HotkeyListener(HotkeyListener&&) noexcept = default;
  HotkeyListener& operator=(HotkeyListener&& other) noexcept;
  HotkeyListener(const HotkeyListener&) = delete;
  HotkeyListener& operator=(const HotkeyListener&) = delete;
  ~HotkeyListener();

  // Makes vk the push-to-talk key; a key held at that moment is interrupted.
  void set_hotkey(uint32_t vk) const;

  // The keyboards the hook reads now; 0 once its source is gone.
  uint64_t keyboards() const { return hook_stop_ ? hook_stop_->keyboards() : 0; }

 private:
  friend void stop_hotkey_threads(HotkeyListener& listener);
  HookMessageSender sender_;
  std::shared_ptr<KeyboardStop> hook_stop_;
};

// Sends Stop to the push-to-talk thread and stops the hook thread's source;
// returns at once, waiting for neither thread. Later calls do nothing.
void stop_hotkey_threads(HotkeyListener& listener);

}  // namespace tavik
