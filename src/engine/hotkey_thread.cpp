#include "engine/hotkey_thread.h"

#include <array>
#include <exception>

#include "core/log.h"
#include "engine/log_targets.h"
#include "engine/named_thread.h"

namespace tavik {

namespace {

class PushToTalk {
 public:
  PushToTalk(HotkeyThreadContext& context)
      : handler_(context.handler),
        on_hold_(context.on_hold),
        key_sender_(context.key_sender.get()),
        hotkey_vk_(context.initial_key) {}
  // A key nobody watches any more must not keep anyone waiting for its release.
  ~PushToTalk() { set_held(false); }

  // False once the thread must end.
  bool handle(const HookMessage& message) {
    if (auto* key = std::get_if<HookMessage::Key>(&message.value)) {
      on_key(*key);
    } else if (auto* set = std::get_if<HookMessage::SetHotkey>(&message.value)) {
      const bool was_held = held_;
      hotkey_vk_ = set->vk;
      set_held(false);
      if (was_held) deliver(HotkeyEvent::Interrupted);
    } else {
      return false;
    }
    return true;
  }

 private:
  void on_key(const HookMessage::Key& key) {
    if (key.vk == hotkey_vk_) {
      if (key.down && !held_) {
        set_held(true);
        if (needs_masking_key(hotkey_vk_)) send_masking_key();
        deliver(HotkeyEvent::Pressed);
      } else if (!key.down && held_) {
        set_held(false);
        deliver(HotkeyEvent::Released);
      }
    } else if (key.down && held_) {
      deliver(HotkeyEvent::Interrupted);
    }
  }

  void send_masking_key() {
    if (!key_sender_) return;
    const std::array<KeyStroke, 2> tap{{{kMaskingVk, 0, 0, 0}, {kMaskingVk, 0, 0, 1}}};
    try {
      key_sender_->send(tap);  // a refused tap only costs the masking
    } catch (const std::exception& e) {
      log::error(kEngineLog, "sending the masking key failed: {}", e.what());
    }
  }

  // The hold is told before the event, so that whoever the event wakes sees it.
  void set_held(bool held) {
    if (held == held_) return;
    held_ = held;
    if (!on_hold_) return;
    try {
      on_hold_(held);
    } catch (const std::exception& e) {
      log::error(kEngineLog, "push-to-talk hold listener failed: {}", e.what());
    } catch (...) {
      log::error(kEngineLog, "push-to-talk hold listener failed");
    }
  }

  // The next message waits until the handler returns; a handler that throws
  // loses that one event, not the thread.
  void deliver(HotkeyEvent event) {
    if (!handler_) return;
    try {
      handler_(event);
    } catch (const std::exception& e) {
      log::error(kEngineLog, "push-to-talk handler failed: {}", e.what());
    } catch (...) {
      log::error(kEngineLog, "push-to-talk handler failed");
    }
  }

  const HotkeyHandler& handler_;
  const HotkeyHoldListener& on_hold_;
  KeySender* key_sender_;
  uint32_t hotkey_vk_;
  bool held_ = false;
};

}  // namespace

bool needs_masking_key(uint32_t vk) { return vk == kVkLMenu || vk == kVkRMenu || vk == kVkLWin || vk == kVkRWin; }

void run_hotkey_thread(HotkeyThreadContext context) {
  PushToTalk machine(context);
  while (auto word = context.messages.recv()) {
    auto message = HookMessage::unpack(*word);
    if (!message) continue;  // no sender of ours packs such a word
    if (!machine.handle(*message)) break;
  }
}

Result<void, std::string> spawn_hotkey_thread(HotkeyThreadContext context) {
  // The receiver cannot be copied, and std::function needs a copyable body.
  auto shared = std::make_shared<HotkeyThreadContext>(std::move(context));
  return spawn_named_thread("tavik-hotkey", [shared] { run_hotkey_thread(std::move(*shared)); });
}

}  // namespace tavik
