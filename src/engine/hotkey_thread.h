#pragma once
// The push-to-talk thread "tavik-hotkey": the state machine for one
// virtual-key code over the messages of the keyboard hook.

#include <cstdint>
#include <memory>
#include <string>

#include "core/result.h"
#include "engine/hook_message.h"
#include "engine/hotkey_event.h"
#include "platform/key_sender.h"
#include "platform/virtual_keys.h"

namespace tavik {

struct HotkeyThreadContext {
  HookMessageReceiver messages;
  HotkeyHandler handler;
  uint32_t initial_key = 0;
  // Sends the masking key; used on this thread only. Absent: no masking.
  std::shared_ptr<KeySender> key_sender;
  // Told whether the key is down; may be empty.
  HotkeyHoldListener on_hold{};
};

// True for the keys that get the masking key (kMaskingVk): left and right Alt and Windows.
bool needs_masking_key(uint32_t vk);

// The body of "tavik-hotkey"; returns on Stop or once every sender is gone.
void run_hotkey_thread(HotkeyThreadContext context);

// Starts "tavik-hotkey"; the system's error text when the thread cannot be created.
Result<void, std::string> spawn_hotkey_thread(HotkeyThreadContext context);

}  // namespace tavik
