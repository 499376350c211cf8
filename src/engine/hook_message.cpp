/*
 * Converts each of the three push-to-talk messages to and from one 64-bit word. pack tags the
 * variant alternative and puts the down flag and key code in fixed bit fields; unpack accepts only
 * words that pack could have produced.
 */
#include "engine/hook_message.h"

namespace tavik {

namespace {
constexpr uint64_t kTagKey = 0;
constexpr uint64_t kTagSetHotkey = 1;
constexpr uint64_t kTagStop = 2;

// A key down for vk 5 packs to 0x0000000500000100.
uint64_t word(uint64_t tag, bool down, uint32_t vk) { return tag | (uint64_t{down} << 8) | (uint64_t{vk} << 32); }
}  // namespace

uint64_t HookMessage::pack() const {
  struct V {
    uint64_t operator()(const Key& k) const { return word(kTagKey, k.down, k.vk); }
    uint64_t operator()(const SetHotkey& s) const { return word(kTagSetHotkey, false, s.vk); }
    uint64_t operator()(const Stop&) const { return word(kTagStop, false, 0); }
  };
  return std::visit(V{}, value);
}

std::optional<HookMessage> HookMessage::unpack(uint64_t w) {
  const uint64_t tag = w & 0xFF;
  const uint64_t down = (w >> 8) & 0xFF;
  const uint32_t vk = static_cast<uint32_t>(w >> 32);
  // Reserved bits 16-31 must be clear.
  if ((w & 0xFFFF0000u) != 0 || down > 1) return std::nullopt;
  switch (tag) {
    case kTagKey: return key(down == 1, vk);
    case kTagSetHotkey:
      if (down) return std::nullopt;
      return set_hotkey(vk);
    case kTagStop:
      if (down || vk) return std::nullopt;
      return stop();
    default: return std::nullopt;
  }
}

}  // namespace tavik
