/*
 * Checks how hotkey ids parse into key codes, how they are labelled, and how a hotkey error
 * describes itself.
 */
#include "engine/hotkey_ids.h"

#include <gtest/gtest.h>

namespace tavik {
namespace {
using namespace std::string_literals;

TEST(ParseHotkey, Table) {
  struct Row {
    std::string id;
    uint32_t vk;  // 0: UnknownKey
  };
  // Only the exact upper-case KEY_ prefix counts; after it comes one upper-case letter or digit,
  // or F with a number from 1 to 24 that may carry leading zeros or one plus sign. 4294967297 is
  // 2^32 + 1, which would become F1 if it wrapped in 32 bits, so it must be refused.
  const Row rows[] = {
      {"KEY_RIGHTCTRL", 0xA3},
      {"KEY_LEFTCTRL", 0xA2},
      {"KEY_HOME", 0x24},
      {"KEY_BACKSPACE", 0x08},
      {"KEY_RIGHTMETA", 0x5C},
      {"KEY_SYSRQ", 0x2C},
      {"KEY_F1", 0x70},
      {"KEY_F24", 0x87},
      {"KEY_F09", 0x78},
      {"KEY_F+9", 0x78},
      {"KEY_F000000000012", 0x7B},
      {"KEY_F", 0x46},
      {"KEY_Q", 0x51},
      {"KEY_7", 0x37},
      {"KEY_A", 0x41},
      {"KEY_F0", 0},
      {"KEY_F25", 0},
      {"KEY_F-1", 0},
      {"KEY_F+", 0},
      {"KEY_F1a", 0},
      {"KEY_F++1", 0},
      {"KEY_F4294967297", 0},
      {"KEY_F99999999999999999999", 0},
      {"KEY_q", 0},
      {"KEY_QQ", 0},
      {"KEY_!", 0},
      {"key_home", 0},
      {"KEY_Home", 0},
      {"", 0},
      {"KEY", 0},
      {"KEY_", 0},
      {"F9", 0},
      {"KEY_FN", 0},
  };
  for (const auto& r : rows) {
    auto vk = parse_hotkey(r.id);
    if (r.vk) {
      ASSERT_TRUE(vk.ok()) << r.id;
      EXPECT_EQ(*vk, r.vk) << r.id;
    } else {
      ASSERT_FALSE(vk.ok()) << r.id;
      // A refused id comes back unchanged inside UnknownKey.
      auto* unknown = std::get_if<HotkeyError::UnknownKey>(&vk.error().kind);
      ASSERT_NE(unknown, nullptr);
      EXPECT_EQ(unknown->id, r.id);
    }
  }
}

TEST(HotkeyLabel, OfferedLabelsElseThePrefixStripped) {
  // Ids without an offered label lose the KEY_ prefix, a doubled one included, and ids that
  // parse_hotkey refuses still get a label.
  const std::pair<const char*, const char*> rows[] = {
      {"KEY_RIGHTCTRL", "Right Ctrl"},
      {"KEY_SCROLLLOCK", "Scroll Lock"},
      {"KEY_F13", "F13"},
      {"KEY_HOME", "HOME"},
      {"KEY_F24", "F24"},
      {"KEY_KEY_A", "A"},
      {"KEY_", ""},
      {"F9", "F9"},
      {"KEY_FN", "FN"},
  };
  for (auto [id, label] : rows) EXPECT_EQ(hotkey_label(id), label) << id;
  ASSERT_EQ(kOfferedHotkeys.size(), 9u);
  EXPECT_EQ(kOfferedHotkeys[0].id, "KEY_RIGHTCTRL");
  EXPECT_EQ(kOfferedHotkeys[8].label, "F13");
  for (const auto& o : kOfferedHotkeys) EXPECT_TRUE(parse_hotkey(o.id).ok()) << o.id;
}

TEST(HotkeyError, Texts) {
  EXPECT_EQ(HotkeyError::unknown_key("KEY_X").describe(), "unknown key \"KEY_X\"");
  EXPECT_EQ(HotkeyError::unknown_key("").describe(), "unknown key \"\"");
  EXPECT_EQ(HotkeyError::unknown_key("a\"b\\c\td\r\n\0e\x01"s).describe(),
            "unknown key \"a\\\"b\\\\c\\td\\r\\n\\0e\\u{1}\"");
  EXPECT_EQ(HotkeyError::other("boom").describe(), "hotkey error: boom");
  EXPECT_EQ(HotkeyError{HotkeyError::Unsupported{}}.describe(),
            "the global hotkey is not supported on this platform yet");
}

}  // namespace
}  // namespace tavik
