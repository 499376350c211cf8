/*
 * Maps characters and Windows virtual-key codes to X keysyms: contiguous key ranges by adding an
 * offset, the other keys through a switch, and any other character through the Unicode keysym
 * form.
 */
#include "platform/linux/keysyms.h"

#include <X11/keysym.h>

#include "platform/virtual_keys.h"

namespace tavik::platform {

uint32_t keysym_for_char(char32_t c) {
  if (c == U'\t') return XK_Tab;
  if (c == U'\n' || c == U'\r') return XK_Return;
  // Printable ASCII and Latin-1 from 0xA0 keep their code point, so 'a' (0x61) gives keysym 0x61.
  // Control characters and 0x7F to 0x9F fall through to the Unicode form below.
  if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return c;
  // For example, U+20AC gives 0x010020AC.
  return 0x01000000 | c;
}

std::optional<uint32_t> keysym_for_vk(uint16_t vk) {
  // Digits, letters, keypad digits and F1 to F24 are runs of codes, so one offset maps each. The
  // fourth letter code gives XK_a + 3, so letters come out as lowercase keysyms.
  if (vk >= kVk0 && vk <= kVk0 + 9) return XK_0 + (vk - kVk0);
  if (vk >= kVkA && vk <= kVkA + 25) return XK_a + (vk - kVkA);
  if (vk >= kVkNumpad0 && vk <= kVkNumpad0 + 9) return XK_KP_0 + (vk - kVkNumpad0);
  if (vk >= kVkF1 && vk <= kVkF24) return XK_F1 + (vk - kVkF1);
  switch (vk) {
    case kVkBack: return XK_BackSpace;
    case kVkTab: return XK_Tab;
    case kVkReturn: return XK_Return;
    // The side-less Shift, Control and Menu codes map to the left key's keysym.
    case kVkShift:
    case kVkLShift: return XK_Shift_L;
    case kVkRShift: return XK_Shift_R;
    case kVkControl:
    case kVkLControl: return XK_Control_L;
    case kVkRControl: return XK_Control_R;
    case kVkMenu:
    case kVkLMenu: return XK_Alt_L;
    case kVkRMenu: return XK_Alt_R;
    case kVkPause: return XK_Pause;
    case kVkCapital: return XK_Caps_Lock;
    case kVkEscape: return XK_Escape;
    case kVkSpace: return XK_space;
    case kVkPrior: return XK_Prior;
    case kVkNext: return XK_Next;
    case kVkEnd: return XK_End;
    case kVkHome: return XK_Home;
    case kVkLeft: return XK_Left;
    case kVkUp: return XK_Up;
    case kVkRight: return XK_Right;
    case kVkDown: return XK_Down;
    case kVkSnapshot: return XK_Print;
    case kVkInsert: return XK_Insert;
    case kVkDelete: return XK_Delete;
    case kVkLWin: return XK_Super_L;
    case kVkRWin: return XK_Super_R;
    case kVkApps: return XK_Menu;
    case kVkMultiply: return XK_KP_Multiply;
    case kVkAdd: return XK_KP_Add;
    case kVkSubtract: return XK_KP_Subtract;
    case kVkDecimal: return XK_KP_Decimal;
    case kVkDivide: return XK_KP_Divide;
    case kVkNumLock: return XK_Num_Lock;
    case kVkScroll: return XK_Scroll_Lock;
    default: return std::nullopt;
  }
}

}  // namespace tavik::platform
