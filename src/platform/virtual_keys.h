#pragma once
// The keyboard vocabulary of the whole program: Windows virtual-key codes,
// scan codes (set 1), low-level hook messages and flags. The program speaks
// it on every platform on purpose, so that the hook's classification, the
// hotkey table and the typist's key groups are one code for all of them; the
// X11 layer translates to and from it, which is why an X11 file talks of
// WM_KEYDOWN and VK_LMENU.

#include <cstdint>

namespace tavik {

// Virtual-key codes (VK_*). Letters and digits are their ASCII capitals.
inline constexpr uint16_t kVkBack = 0x08;
inline constexpr uint16_t kVkTab = 0x09;
inline constexpr uint16_t kVkReturn = 0x0D;
inline constexpr uint16_t kVkShift = 0x10;
inline constexpr uint16_t kVkControl = 0x11;
inline constexpr uint16_t kVkMenu = 0x12;  // Alt
inline constexpr uint16_t kVkPause = 0x13;
inline constexpr uint16_t kVkCapital = 0x14;  // Caps Lock
inline constexpr uint16_t kVkEscape = 0x1B;
inline constexpr uint16_t kVkSpace = 0x20;
inline constexpr uint16_t kVkPrior = 0x21;  // Page Up
inline constexpr uint16_t kVkNext = 0x22;   // Page Down
inline constexpr uint16_t kVkEnd = 0x23;
inline constexpr uint16_t kVkHome = 0x24;
inline constexpr uint16_t kVkLeft = 0x25;
inline constexpr uint16_t kVkUp = 0x26;
inline constexpr uint16_t kVkRight = 0x27;
inline constexpr uint16_t kVkDown = 0x28;
inline constexpr uint16_t kVkSnapshot = 0x2C;  // Print Screen
inline constexpr uint16_t kVkInsert = 0x2D;
inline constexpr uint16_t kVkDelete = 0x2E;
inline constexpr uint16_t kVk0 = 0x30;  // to '9' (0x39)
inline constexpr uint16_t kVkA = 0x41;  // to 'Z' (0x5A)
inline constexpr uint16_t kVkLWin = 0x5B;
inline constexpr uint16_t kVkRWin = 0x5C;
inline constexpr uint16_t kVkApps = 0x5D;     // the menu (compose) key
inline constexpr uint16_t kVkNumpad0 = 0x60;  // to 9 (0x69)
inline constexpr uint16_t kVkMultiply = 0x6A;
inline constexpr uint16_t kVkAdd = 0x6B;
inline constexpr uint16_t kVkSubtract = 0x6D;
inline constexpr uint16_t kVkDecimal = 0x6E;
inline constexpr uint16_t kVkDivide = 0x6F;
inline constexpr uint16_t kVkF1 = 0x70;  // to F24 (0x87)
inline constexpr uint16_t kVkF24 = 0x87;
inline constexpr uint16_t kVkNumLock = 0x90;
inline constexpr uint16_t kVkScroll = 0x91;
inline constexpr uint16_t kVkLShift = 0xA0;
inline constexpr uint16_t kVkRShift = 0xA1;
inline constexpr uint16_t kVkLControl = 0xA2;
inline constexpr uint16_t kVkRControl = 0xA3;
inline constexpr uint16_t kVkLMenu = 0xA4;
inline constexpr uint16_t kVkRMenu = 0xA5;

// The masking key: an unassigned code, tapped before Pressed of an Alt or
// Windows key so that the desktop does not take the key's lone press and
// release as a tap of its own (menu bar, start menu, activities).
inline constexpr uint16_t kMaskingVk = 0xE8;

// Scan codes.
inline constexpr uint16_t kScanEnter = 0x1C;
inline constexpr uint16_t kScanLShift = 0x2A;
inline constexpr uint16_t kScanRShift = 0x36;
// The left Ctrl that Windows makes up in front of an AltGr press (0x1D with
// the E0 prefix as the hook reports it).
inline constexpr uint32_t kScanAltGrControl = 0x21D;

// The message of a key event (wParam of the low-level hook).
inline constexpr uint32_t kWmKeyDown = 0x100;
inline constexpr uint32_t kWmKeyUp = 0x101;
inline constexpr uint32_t kWmSysKeyDown = 0x104;
inline constexpr uint32_t kWmSysKeyUp = 0x105;
// Set in the SYS variants: Alt was down.
inline constexpr uint32_t kWmSysBit = 0x4;

// Bits of the low-level hook's flags.
inline constexpr uint32_t kKeyFlagExtended = 0x01;  // an extended (E0-prefixed) key
inline constexpr uint32_t kKeyFlagInjected = 0x10;  // made by a program, not a keyboard

}  // namespace tavik
