#pragma once
// The messages into the push-to-talk thread. Each travels as one 64-bit word:
// bits 0-7 the tag, bits 8-15 the down flag, bits 16-31 zero, bits 32-63 the
// virtual-key code.

#include <cstdint>
#include <optional>
#include <variant>

#include "core/channel.h"

namespace tavik {

struct HookMessage {
  struct Key {
    bool down = false;
    uint32_t vk = 0;
    bool operator==(const Key&) const = default;
  };
  struct SetHotkey {
    uint32_t vk = 0;
    bool operator==(const SetHotkey&) const = default;
  };
  struct Stop {
    bool operator==(const Stop&) const = default;
  };
  std::variant<Key, SetHotkey, Stop> value;

  static HookMessage key(bool down, uint32_t vk) { return {Key{down, vk}}; }
  static HookMessage set_hotkey(uint32_t vk) { return {SetHotkey{vk}}; }
  static HookMessage stop() { return {Stop{}}; }

  uint64_t pack() const;
  // Nothing for a word that no message packs to.
  static std::optional<HookMessage> unpack(uint64_t word);

  bool operator==(const HookMessage&) const = default;
};

using HookMessageSender = Sender<uint64_t>;
using HookMessageReceiver = Receiver<uint64_t>;

}  // namespace tavik
