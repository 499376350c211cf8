#pragma once
// What the X typist asks the keymap for: the keysym of a character and of a
// Windows virtual-key code.

#include <cstdint>
#include <optional>

namespace tavik::platform {

// Latin-1 characters are their own keysym, tab and line ends the function
// keysyms, everything else the Unicode keysym 0x01000000 + code point.
uint32_t keysym_for_char(char32_t c);

// The keysym of the key behind a virtual-key code; nothing for codes without
// one (among them 0xE8, which the typist sends on a keycode with no symbol).
std::optional<uint32_t> keysym_for_vk(uint16_t vk);

}  // namespace tavik::platform
