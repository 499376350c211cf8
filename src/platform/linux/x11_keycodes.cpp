#include "platform/linux/x11_keycodes.h"

#include <linux/input-event-codes.h>

#include <array>
#include <cstddef>

namespace tavik {

namespace {

constexpr uint32_t kEvdevOffset = 8;  // X keycode = evdev code + 8

struct Row {
  uint16_t evdev;
  uint8_t vk;
  uint8_t scan;
  bool extended;
};

constexpr bool E = true;  // extended (E0-prefixed) key
constexpr bool N = false;

// Windows names in the comments where the code alone does not say it.
constexpr Row kRows[] = {
    {KEY_ESC, 0x1B, 0x01, N},
    {KEY_1, '1', 0x02, N},
    {KEY_2, '2', 0x03, N},
    {KEY_3, '3', 0x04, N},
    {KEY_4, '4', 0x05, N},
    {KEY_5, '5', 0x06, N},
    {KEY_6, '6', 0x07, N},
    {KEY_7, '7', 0x08, N},
    {KEY_8, '8', 0x09, N},
    {KEY_9, '9', 0x0A, N},
    {KEY_0, '0', 0x0B, N},
    {KEY_MINUS, 0xBD, 0x0C, N},  // VK_OEM_MINUS
    {KEY_EQUAL, 0xBB, 0x0D, N},  // VK_OEM_PLUS
    {KEY_BACKSPACE, 0x08, 0x0E, N},
    {KEY_TAB, 0x09, 0x0F, N},
    {KEY_Q, 'Q', 0x10, N},
    {KEY_W, 'W', 0x11, N},
    {KEY_E, 'E', 0x12, N},
    {KEY_R, 'R', 0x13, N},
    {KEY_T, 'T', 0x14, N},
    {KEY_Y, 'Y', 0x15, N},
    {KEY_U, 'U', 0x16, N},
    {KEY_I, 'I', 0x17, N},
    {KEY_O, 'O', 0x18, N},
    {KEY_P, 'P', 0x19, N},
    {KEY_LEFTBRACE, 0xDB, 0x1A, N},   // VK_OEM_4
    {KEY_RIGHTBRACE, 0xDD, 0x1B, N},  // VK_OEM_6
    {KEY_ENTER, 0x0D, 0x1C, N},
    {KEY_LEFTCTRL, 0xA2, 0x1D, N},
    {KEY_A, 'A', 0x1E, N},
    {KEY_S, 'S', 0x1F, N},
    {KEY_D, 'D', 0x20, N},
    {KEY_F, 'F', 0x21, N},
    {KEY_G, 'G', 0x22, N},
    {KEY_H, 'H', 0x23, N},
    {KEY_J, 'J', 0x24, N},
    {KEY_K, 'K', 0x25, N},
    {KEY_L, 'L', 0x26, N},
    {KEY_SEMICOLON, 0xBA, 0x27, N},   // VK_OEM_1
    {KEY_APOSTROPHE, 0xDE, 0x28, N},  // VK_OEM_7
    {KEY_GRAVE, 0xC0, 0x29, N},       // VK_OEM_3
    {KEY_LEFTSHIFT, 0xA0, 0x2A, N},
    {KEY_BACKSLASH, 0xDC, 0x2B, N},  // VK_OEM_5
    {KEY_Z, 'Z', 0x2C, N},
    {KEY_X, 'X', 0x2D, N},
    {KEY_C, 'C', 0x2E, N},
    {KEY_V, 'V', 0x2F, N},
    {KEY_B, 'B', 0x30, N},
    {KEY_N, 'N', 0x31, N},
    {KEY_M, 'M', 0x32, N},
    {KEY_COMMA, 0xBC, 0x33, N},  // VK_OEM_COMMA
    {KEY_DOT, 0xBE, 0x34, N},    // VK_OEM_PERIOD
    {KEY_SLASH, 0xBF, 0x35, N},  // VK_OEM_2
    {KEY_RIGHTSHIFT, 0xA1, 0x36, N},
    {KEY_KPASTERISK, 0x6A, 0x37, N},  // VK_MULTIPLY
    {KEY_LEFTALT, 0xA4, 0x38, N},
    {KEY_SPACE, 0x20, 0x39, N},
    {KEY_CAPSLOCK, 0x14, 0x3A, N},
    {KEY_F1, 0x70, 0x3B, N},
    {KEY_F2, 0x71, 0x3C, N},
    {KEY_F3, 0x72, 0x3D, N},
    {KEY_F4, 0x73, 0x3E, N},
    {KEY_F5, 0x74, 0x3F, N},
    {KEY_F6, 0x75, 0x40, N},
    {KEY_F7, 0x76, 0x41, N},
    {KEY_F8, 0x77, 0x42, N},
    {KEY_F9, 0x78, 0x43, N},
    {KEY_F10, 0x79, 0x44, N},
    {KEY_NUMLOCK, 0x90, 0x45, E},  // the hook reports Num Lock as extended, Pause not
    {KEY_SCROLLLOCK, 0x91, 0x46, N},
    // The keypad as with Num Lock on.
    {KEY_KP7, 0x67, 0x47, N},
    {KEY_KP8, 0x68, 0x48, N},
    {KEY_KP9, 0x69, 0x49, N},
    {KEY_KPMINUS, 0x6D, 0x4A, N},  // VK_SUBTRACT
    {KEY_KP4, 0x64, 0x4B, N},
    {KEY_KP5, 0x65, 0x4C, N},
    {KEY_KP6, 0x66, 0x4D, N},
    {KEY_KPPLUS, 0x6B, 0x4E, N},  // VK_ADD
    {KEY_KP1, 0x61, 0x4F, N},
    {KEY_KP2, 0x62, 0x50, N},
    {KEY_KP3, 0x63, 0x51, N},
    {KEY_KP0, 0x60, 0x52, N},
    {KEY_KPDOT, 0x6E, 0x53, N},  // VK_DECIMAL
    {KEY_102ND, 0xE2, 0x56, N},  // VK_OEM_102
    {KEY_F11, 0x7A, 0x57, N},
    {KEY_F12, 0x7B, 0x58, N},
    {KEY_RO, 0xC1, 0x73, N},                // VK_ABNT_C1
    {KEY_HENKAN, 0x1C, 0x79, N},            // VK_CONVERT
    {KEY_KATAKANAHIRAGANA, 0x15, 0x70, N},  // VK_KANA
    {KEY_MUHENKAN, 0x1D, 0x7B, N},          // VK_NONCONVERT
    {KEY_KPENTER, 0x0D, 0x1C, E},
    {KEY_RIGHTCTRL, 0xA3, 0x1D, E},
    {KEY_KPSLASH, 0x6F, 0x35, E},  // VK_DIVIDE
    {KEY_SYSRQ, 0x2C, 0x37, E},    // VK_SNAPSHOT
    {KEY_RIGHTALT, 0xA5, 0x38, E},
    {KEY_HOME, 0x24, 0x47, E},
    {KEY_UP, 0x26, 0x48, E},
    {KEY_PAGEUP, 0x21, 0x49, E},
    {KEY_LEFT, 0x25, 0x4B, E},
    {KEY_RIGHT, 0x27, 0x4D, E},
    {KEY_END, 0x23, 0x4F, E},
    {KEY_DOWN, 0x28, 0x50, E},
    {KEY_PAGEDOWN, 0x22, 0x51, E},
    {KEY_INSERT, 0x2D, 0x52, E},
    {KEY_DELETE, 0x2E, 0x53, E},
    {KEY_MUTE, 0xAD, 0x20, E},
    {KEY_VOLUMEDOWN, 0xAE, 0x2E, E},
    {KEY_VOLUMEUP, 0xAF, 0x30, E},
    {KEY_KPEQUAL, 0x92, 0x59, N},  // VK_OEM_NEC_EQUAL
    {KEY_PAUSE, 0x13, 0x45, N},
    {KEY_KPCOMMA, 0xC2, 0x7E, N},  // VK_ABNT_C2
    {KEY_HANGEUL, 0x15, 0x72, N},  // VK_HANGUL
    {KEY_HANJA, 0x19, 0x71, N},
    {KEY_YEN, 0xDC, 0x7D, N},  // VK_OEM_5 on Japanese layouts
    {KEY_LEFTMETA, 0x5B, 0x5B, E},
    {KEY_RIGHTMETA, 0x5C, 0x5C, E},
    {KEY_COMPOSE, 0x5D, 0x5D, E},  // VK_APPS
    {KEY_STOP, 0xA9, 0x68, E},     // VK_BROWSER_STOP
    {KEY_HELP, 0x2F, 0x00, N},
    {KEY_CALC, 0xB7, 0x21, E},  // VK_LAUNCH_APP2
    {KEY_SLEEP, 0x5F, 0x5F, E},
    {KEY_MAIL, 0xB4, 0x6C, E},       // VK_LAUNCH_MAIL
    {KEY_BOOKMARKS, 0xAB, 0x66, E},  // VK_BROWSER_FAVORITES
    {KEY_COMPUTER, 0xB6, 0x6B, E},   // VK_LAUNCH_APP1
    {KEY_BACK, 0xA6, 0x6A, E},       // VK_BROWSER_BACK
    {KEY_FORWARD, 0xA7, 0x69, E},    // VK_BROWSER_FORWARD
    {KEY_NEXTSONG, 0xB0, 0x19, E},   // VK_MEDIA_NEXT_TRACK
    {KEY_PLAYPAUSE, 0xB3, 0x22, E},  // VK_MEDIA_PLAY_PAUSE
    {KEY_PREVIOUSSONG, 0xB1, 0x10, E},
    {KEY_STOPCD, 0xB2, 0x24, E},    // VK_MEDIA_STOP
    {KEY_HOMEPAGE, 0xAC, 0x32, E},  // VK_BROWSER_HOME
    {KEY_REFRESH, 0xA8, 0x67, E},   // VK_BROWSER_REFRESH
    {KEY_F13, 0x7C, 0x64, N},
    {KEY_F14, 0x7D, 0x65, N},
    {KEY_F15, 0x7E, 0x66, N},
    {KEY_F16, 0x7F, 0x67, N},
    {KEY_F17, 0x80, 0x68, N},
    {KEY_F18, 0x81, 0x69, N},
    {KEY_F19, 0x82, 0x6A, N},
    {KEY_F20, 0x83, 0x6B, N},
    {KEY_F21, 0x84, 0x6C, N},
    {KEY_F22, 0x85, 0x6D, N},
    {KEY_F23, 0x86, 0x6E, N},
    {KEY_F24, 0x87, 0x76, N},
    {KEY_PRINT, 0x2A, 0x00, N},   // VK_PRINT
    {KEY_SEARCH, 0xAA, 0x65, E},  // VK_BROWSER_SEARCH
    {KEY_MEDIA, 0xB5, 0x6D, E},   // VK_LAUNCH_MEDIA_SELECT
};

// X keycodes run from 8 to 255.
constexpr std::size_t kKeycodes = 256;

constexpr std::array<PcKey, kKeycodes> build() {
  std::array<PcKey, kKeycodes> table{};
  for (const Row& r : kRows) table[r.evdev + kEvdevOffset] = {r.vk, r.scan, r.extended};
  return table;
}

constexpr bool each_key_once() {
  for (std::size_t i = 0; i < std::size(kRows); ++i)
    for (std::size_t j = i + 1; j < std::size(kRows); ++j)
      if (kRows[i].evdev == kRows[j].evdev) return false;
  return true;
}
static_assert(each_key_once(), "a key has two rows");

constexpr std::array<PcKey, kKeycodes> kTable = build();

}  // namespace

PcKey pc_key_for_x_keycode(uint32_t keycode) {
  if (keycode < kKeycodes && kTable[keycode].vk != 0) return kTable[keycode];
  return {kUnmappedVkBase + keycode, 0, false};
}

}  // namespace tavik
