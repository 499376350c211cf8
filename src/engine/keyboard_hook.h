#pragma once
// The keyboard hook: the thread "tavik-hook" reads every key event of the
// desktop from a KeyboardSource, keeps the physical ones and sends them to the
// push-to-talk thread. It only watches; every key still reaches the focused
// application.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/channel.h"
#include "core/result.h"
#include "engine/hook_message.h"
#include "platform/keyboard_source.h"

namespace tavik {

inline constexpr int kHookCodeAction = 0;  // HC_ACTION

// The hook thread's one reply: the handle that stops it, or why it could not start.
using HookReply = std::variant<std::shared_ptr<KeyboardStop>, std::string>;

struct HookThreadContext {
  HookMessageSender messages;
  Sender<HookReply> reply;
  KeyboardSourceOpener open_source;  // called on the hook thread
};

// The Key message for one low-level event, or nothing for an event that the
// push-to-talk thread must not see (injected, not HC_ACTION, the AltGr Ctrl).
std::optional<HookMessage> keyboard_hook_proc(int code, const LowLevelKeyEvent& event);

// The body of "tavik-hook"; returns once the source is stopped or broke down.
void run_hook_thread(HookThreadContext context);

// Starts "tavik-hook"; the system's error text when the thread cannot be created.
Result<void, std::string> spawn_hook_thread(HookThreadContext context);

}  // namespace tavik
