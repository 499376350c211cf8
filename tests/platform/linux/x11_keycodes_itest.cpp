/*
 * Checks how pc_key_for_x_keycode turns X keycodes into PcKey values of virtual-key code, scan
 * code and extended flag. One test feeds each hotkey name through parse_hotkey and expects the
 * same vk from the key of that name. Another pins exact scan codes and extended flags for keys
 * that share a scan code. The last requires every key of a standard keyboard to map to a vk in
 * 1..0xFF with a nonzero scan, and any other keycode to map to kUnmappedVkBase plus the keycode,
 * so unmapped keys stay distinct.
 */
#include "platform/linux/x11_keycodes.h"

#include <linux/input-event-codes.h>

#include <gtest/gtest.h>

#include <set>

#include "engine/hotkey_ids.h"

namespace tavik {
namespace {

// X keycodes are evdev codes offset by 8, so KEY_A (30) arrives from the server as keycode 38.
constexpr uint32_t x(uint32_t evdev) { return evdev + 8; }

// Every hotkey id that parse_hotkey knows has an evdev key of the same name;
// pressing that key must produce the code the push-to-talk thread watches.
TEST(X11Keycodes, EveryHotkeyIdIsProducedByItsKey) {
// #k stringizes the macro name before expansion, so each row pairs the text "KEY_LEFTCTRL" that
// parse_hotkey is given with its evdev number.
#define ROW(k) \
  { #k, k }
  const std::pair<const char*, uint32_t> rows[] = {
      ROW(KEY_LEFTCTRL), ROW(KEY_RIGHTCTRL),  ROW(KEY_LEFTSHIFT), ROW(KEY_RIGHTSHIFT), ROW(KEY_LEFTALT),
      ROW(KEY_RIGHTALT), ROW(KEY_LEFTMETA),   ROW(KEY_RIGHTMETA), ROW(KEY_COMPOSE),    ROW(KEY_CAPSLOCK),
      ROW(KEY_NUMLOCK),  ROW(KEY_SCROLLLOCK), ROW(KEY_PAUSE),     ROW(KEY_SYSRQ),      ROW(KEY_INSERT),
      ROW(KEY_DELETE),   ROW(KEY_HOME),       ROW(KEY_END),       ROW(KEY_PAGEUP),     ROW(KEY_PAGEDOWN),
      ROW(KEY_ESC),      ROW(KEY_TAB),        ROW(KEY_SPACE),     ROW(KEY_ENTER),      ROW(KEY_BACKSPACE),
      ROW(KEY_F1),       ROW(KEY_F2),         ROW(KEY_F3),        ROW(KEY_F4),         ROW(KEY_F5),
      ROW(KEY_F6),       ROW(KEY_F7),         ROW(KEY_F8),        ROW(KEY_F9),         ROW(KEY_F10),
      ROW(KEY_F11),      ROW(KEY_F12),        ROW(KEY_F13),       ROW(KEY_F14),        ROW(KEY_F15),
      ROW(KEY_F16),      ROW(KEY_F17),        ROW(KEY_F18),       ROW(KEY_F19),        ROW(KEY_F20),
      ROW(KEY_F21),      ROW(KEY_F22),        ROW(KEY_F23),       ROW(KEY_F24),        ROW(KEY_A),
      ROW(KEY_B),        ROW(KEY_C),          ROW(KEY_D),         ROW(KEY_E),          ROW(KEY_F),
      ROW(KEY_G),        ROW(KEY_H),          ROW(KEY_I),         ROW(KEY_J),          ROW(KEY_K),
      ROW(KEY_L),        ROW(KEY_M),          ROW(KEY_N),         ROW(KEY_O),          ROW(KEY_P),
      ROW(KEY_Q),        ROW(KEY_R),          ROW(KEY_S),         ROW(KEY_T),          ROW(KEY_U),
      ROW(KEY_V),        ROW(KEY_W),          ROW(KEY_X),         ROW(KEY_Y),          ROW(KEY_Z),
      ROW(KEY_0),        ROW(KEY_1),          ROW(KEY_2),         ROW(KEY_3),          ROW(KEY_4),
      ROW(KEY_5),        ROW(KEY_6),          ROW(KEY_7),         ROW(KEY_8),          ROW(KEY_9),
  };
#undef ROW
  for (auto [id, evdev] : rows) {
    auto vk = parse_hotkey(id);
    // ASSERT rather than EXPECT, because the next line dereferences vk, which holds no value when
    // parsing failed.
    ASSERT_TRUE(vk.ok()) << id;
    EXPECT_EQ(pc_key_for_x_keycode(x(evdev)).vk, *vk) << id;
  }
}

TEST(X11Keycodes, ScanCodesAndExtendedFlagsOfTheKeysTheHookTellsApart) {
  // Left and right Ctrl share scan 0x1D, Enter and keypad Enter share 0x1C, and Home and keypad 7
  // share 0x47: within each pair only the vk and the extended flag keep the keys apart.
  const std::pair<uint32_t, PcKey> rows[] = {
      {x(KEY_RIGHTCTRL), {0xA3, 0x1D, true}},   {x(KEY_LEFTCTRL), {0xA2, 0x1D, false}},
      {x(KEY_RIGHTSHIFT), {0xA1, 0x36, false}}, {x(KEY_LEFTSHIFT), {0xA0, 0x2A, false}},
      {x(KEY_RIGHTALT), {0xA5, 0x38, true}},    {x(KEY_LEFTALT), {0xA4, 0x38, false}},
      {x(KEY_LEFTMETA), {0x5B, 0x5B, true}},    {x(KEY_RIGHTMETA), {0x5C, 0x5C, true}},
      {x(KEY_ENTER), {0x0D, 0x1C, false}},      {x(KEY_KPENTER), {0x0D, 0x1C, true}},
      {x(KEY_PAUSE), {0x13, 0x45, false}},      {x(KEY_NUMLOCK), {0x90, 0x45, true}},
      {x(KEY_F9), {0x78, 0x43, false}},         {191, {0x7C, 0x64, false}},  // F13 is X keycode 191
      {x(KEY_HOME), {0x24, 0x47, true}},        {x(KEY_KP7), {0x67, 0x47, false}},
  };
  // The whole PcKey is compared at once, and the keycode goes into the failure message to name the
  // row.
  for (const auto& [keycode, key] : rows) EXPECT_EQ(pc_key_for_x_keycode(keycode), key) << keycode;
}

TEST(X11Keycodes, EveryKeyOfAStandardKeyboardHasACodeAndTheRestADistinctOne) {
  std::set<uint32_t> standard;
  // Covers every code from KEY_ESC through KEY_F12 except the two left out here.
  for (uint32_t e = KEY_ESC; e <= KEY_F12; ++e)
    if (e != 84 && e != KEY_ZENKAKUHANKAKU) standard.insert(e);
  // KEY_LINEFEED stays out of this range because the unmapped checks below expect it to have no
  // code.
  for (uint32_t e = KEY_KPENTER; e <= KEY_DELETE; ++e)
    if (e != KEY_LINEFEED) standard.insert(e);
  for (uint32_t e : {KEY_PAUSE, KEY_LEFTMETA, KEY_RIGHTMETA, KEY_COMPOSE}) standard.insert(e);
  for (uint32_t e : standard) {
    const PcKey key = pc_key_for_x_keycode(x(e));
    // A real code lies in 1..0xFF; unmapped keys get kUnmappedVkBase plus their keycode instead,
    // which keeps them apart from every hotkey.
    EXPECT_TRUE(key.vk > 0 && key.vk < 0x100) << "evdev " << e;
    EXPECT_NE(key.scan, 0u) << "evdev " << e;
  }

  // Keys without a Windows code still differ from each other and from every hotkey.
  for (uint32_t keycode : {0u, 7u, x(KEY_LINEFEED), x(KEY_MACRO), x(KEY_POWER), 255u, 256u, 70000u})
    EXPECT_EQ(pc_key_for_x_keycode(keycode), (PcKey{kUnmappedVkBase + keycode, 0, false})) << keycode;
}

}  // namespace
}  // namespace tavik
