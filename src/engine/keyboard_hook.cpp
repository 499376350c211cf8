/*
 * Runs the hook thread. It opens a keyboard source and answers once on the reply channel, with a
 * stop handle or an error text. It then turns each physical key event into a packed Key message
 * for the push-to-talk thread until the source ends or fails. keyboard_hook_proc does the
 * filtering and the left/right resolution.
 */
#include "engine/keyboard_hook.h"

#include <fmt/format.h>

#include "core/log.h"
#include "engine/log_targets.h"
#include "engine/named_thread.h"
#include "platform/virtual_keys.h"

namespace tavik {

std::optional<HookMessage> keyboard_hook_proc(int code, const LowLevelKeyEvent& event) {
  if (code != kHookCodeAction || (event.flags & kKeyFlagInjected)) return std::nullopt;
  uint32_t vk = event.vk_code;
  const uint32_t scan = event.scan_code;
  if (vk == kVkLControl && scan == kScanAltGrControl) return std::nullopt;  // AltGr's made-up Ctrl
  const bool extended = event.flags & kKeyFlagExtended;
  // Generic Alt and Ctrl codes become their left or right variant by the extended flag; Shift gets
  // its side from the scan code.
  if (vk == kVkMenu) {
    vk = extended ? kVkRMenu : kVkLMenu;
  } else if (vk == kVkControl) {
    vk = extended ? kVkRControl : kVkLControl;
  } else if (vk == kVkShift) {
    vk = scan == kScanRShift ? kVkRShift : kVkLShift;
  }
  // Clearing kWmSysBit lets the system form of a key-down count as down; any other message reads
  // as up.
  const bool down = (event.message & ~kWmSysBit) == kWmKeyDown;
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
      log::warn(kEngineLog, "the keyboard hook stopped: {}", next.error());
      break;
    }
    // An empty value ends the loop without a warning.
    if (!next->has_value()) break;
    if (auto message = keyboard_hook_proc(kHookCodeAction, **next)) messages.send(message->pack());
  }
  // Closing the source removes the hook before the thread's channel ends go.
  source->reset();
}

Result<void, std::string> spawn_hook_thread(HookThreadContext context) {
  return spawn_named_thread("tavik-hook",
                            [context = std::move(context)]() mutable { run_hook_thread(std::move(context)); });
}

}  // namespace tavik
