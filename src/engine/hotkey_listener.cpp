/*
 * Owns the push-to-talk sender and the hook's stop handle; destruction and move-assignment first
 * stop the threads it holds.
 */
#include "engine/hotkey_listener.h"

namespace tavik {

HotkeyListener& HotkeyListener::operator=(HotkeyListener&& other) noexcept {
  if (this != &other) {
    stop_hotkey_threads(*this);
    sender_ = std::move(other.sender_);
    hook_stop_ = std::move(other.hook_stop_);
  }
  return *this;
}

HotkeyListener::~HotkeyListener() { stop_hotkey_threads(*this); }

void HotkeyListener::set_hotkey(uint32_t vk) const { sender_.send(HookMessage::set_hotkey(vk).pack()); }

void stop_hotkey_threads(HotkeyListener& listener) {
  listener.sender_.send(HookMessage::stop().pack());
  // Moving the handle out leaves hook_stop_ empty, so a second call finds nothing to stop.
  if (auto stop = std::move(listener.hook_stop_)) stop->stop();
  listener.sender_.release();
}

}  // namespace tavik
