#pragma once
// The Windows view of an X keycode (evdev code + 8 under the evdev driver):
// the left/right-specific virtual-key code, the PC scan code (set 1) and the
// extended flag, as the Windows keyboard hook would report that key.

#include <cstdint>

namespace tavik {

struct PcKey {
  uint32_t vk = 0;
  uint32_t scan = 0;  // 0: the key has no PC scan code
  bool extended = false;
  bool operator==(const PcKey&) const = default;
};

// Keys without a Windows code get this base plus their keycode: a code that
// no hotkey id maps to, so that they still count as "another key".
inline constexpr uint32_t kUnmappedVkBase = 0x10000;

PcKey pc_key_for_x_keycode(uint32_t keycode);

}  // namespace tavik
