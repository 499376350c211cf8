#pragma once
// Hotkey ids ("KEY_RIGHTCTRL", "KEY_F9", ...) and the Windows virtual-key
// codes that the push-to-talk thread watches.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "core/result.h"

namespace tavik {

struct HotkeyError {
  struct UnknownKey {
    std::string id;
  };
  struct Other {
    std::string text;
  };
  struct Unsupported {};
  std::variant<UnknownKey, Other, Unsupported> kind;

  static HotkeyError unknown_key(std::string id) { return {UnknownKey{std::move(id)}}; }
  static HotkeyError other(std::string text) { return {Other{std::move(text)}}; }
  std::string describe() const;
};

struct HotkeyOption {
  std::string_view id;
  std::string_view label;
};

// The keys offered to the user, in the order the front end lists them.
extern const std::array<HotkeyOption, 9> kOfferedHotkeys;

Result<uint32_t, HotkeyError> parse_hotkey(std::string_view id);
std::string hotkey_label(std::string_view id);

// The id between double quotes with \\, \", \t, \r, \n, \0 and \u{..} escapes.
std::string quoted_hotkey_id(std::string_view id);

}  // namespace tavik
