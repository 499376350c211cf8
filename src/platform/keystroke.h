#pragma once
// One synthetic key event, as the typist and the masking key build them.

#include <cstdint>

namespace tavik {

struct KeyStroke {
  uint16_t vk = 0;      // virtual-key code; 0 for Unicode events
  uint16_t scan = 0;    // for a Unicode event the UTF-16 code unit, else the scan code
  uint8_t unicode = 0;  // 1: a Unicode event
  uint8_t key_up = 0;   // 1: a key release
  bool operator==(const KeyStroke&) const = default;
};

}  // namespace tavik
