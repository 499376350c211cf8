#include "engine/keyboard_hook.h"

#include <fmt/format.h>

#include "core/log.h"
#include "engine/named_thread.h"

namespace tavik {

namespace {
constexpr uint32_t kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12;
constexpr uint32_t kVkLShift = 0xA0, kVkRShift = 0xA1, kVkLControl = 0xA2, kVkRControl = 0xA3;
constexpr uint32_t kVkLMenu = 0xA4, kVkRMenu = 0xA5;
// The left Ctrl that Windows makes up in front of an AltGr press.
constexpr uint32_t kAltGrControlScan = 0x21D;
constexpr uint32_t kRightShiftScan = 0x36;
}  // namespace

std::optional<HookMessage> keyboard_hook_proc(int code, const LowLevelKeyEvent& event) {
  if (code != kHookCodeAction || (event.flags & kKeyFlagInjected)) return std::nullopt;
  uint32_t vk = event.vk_code;
  const uint32_t scan = event.scan_code;
  if (vk == kVkLControl && scan == kAltGrControlScan) return std::nullopt;
  const bool extended = event.flags & kKeyFlagExtended;
  if (vk == kVkMenu) {
    vk = extended ? kVkRMenu : kVkLMenu;
  } else if (vk == kVkControl) {
    vk = extended ? kVkRControl : kVkLControl;
  } else if (vk == kVkShift) {
    vk = scan == kRightShiftScan ? kVkRShift : kVkLShift;
  }
  const bool down = (event.message & ~uint32_t{0x4}) == kWmKeyDown;
  return HookMessage::key(down, vk);
}

void run_hook_thread(HookThreadContext context) {
  HookMessageSender messages = std::move(context.messages);
  Sender<HookReply> reply = std::move(context.reply);

  if (!context.open_source) {
    reply.send(std::string("cannot install the keyboard hook: no keyboard source on this system"));
    return;
  }
  auto source = context.open_source();
  if (!source) {
    reply.send(fmt::format("cannot install the keyboard hook: {}", source.error()));
    return;
  }
  if (!reply.send((*source)->stop_handle())) {
    // Nobody waits for the hook any more (the start gave up on it): end
    // rather than watch the keyboard for nobody.
    return;
  }

  for (;;) {
    auto next = (*source)->next();
    if (!next) {
      log::warn("tavik_lib::engine", "the keyboard hook stopped: {}", next.error());
      break;
    }
    if (!next->has_value()) break;
    if (auto message = keyboard_hook_proc(kHookCodeAction, **next)) messages.send(message->pack());
  }
  // Closing the source removes the hook before the thread's channel ends go.
  source->reset();
}

Result<void, std::string> spawn_hook_thread(HookThreadContext context) {
  return spawn_named_thread("tavik-hook", [context = std::move(context)]() mutable {
    run_hook_thread(std::move(context));
  });
}

}  // namespace tavik
