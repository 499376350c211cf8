/*
 * Maps hotkey id strings to virtual-key codes and display labels, and formats ids for error texts.
 * parse_hotkey tries the named table first, then function keys KEY_F1 to KEY_F24, then a single
 * letter or digit after KEY_, whose ASCII code is returned as the key code. Anything else becomes
 * an UnknownKey error, whose describe quotes the id with quoted_hotkey_id.
 */
#include "engine/hotkey_ids.h"

#include <fmt/format.h>

#include "platform/virtual_keys.h"

namespace tavik {

namespace {

struct NamedKey {
  std::string_view id;
  uint32_t vk;
};

// A linear search is enough here: 25 entries, matched exactly and case-sensitively.
constexpr std::array<NamedKey, 25> kNamedKeys{{
    {"KEY_LEFTCTRL", kVkLControl}, {"KEY_RIGHTCTRL", kVkRControl}, {"KEY_LEFTSHIFT", kVkLShift},
    {"KEY_RIGHTSHIFT", kVkRShift}, {"KEY_LEFTALT", kVkLMenu},      {"KEY_RIGHTALT", kVkRMenu},
    {"KEY_LEFTMETA", kVkLWin},     {"KEY_RIGHTMETA", kVkRWin},     {"KEY_COMPOSE", kVkApps},
    {"KEY_CAPSLOCK", kVkCapital},  {"KEY_NUMLOCK", kVkNumLock},    {"KEY_SCROLLLOCK", kVkScroll},
    {"KEY_PAUSE", kVkPause},       {"KEY_SYSRQ", kVkSnapshot},     {"KEY_INSERT", kVkInsert},
    {"KEY_DELETE", kVkDelete},     {"KEY_HOME", kVkHome},          {"KEY_END", kVkEnd},
    {"KEY_PAGEUP", kVkPrior},      {"KEY_PAGEDOWN", kVkNext},      {"KEY_ESC", kVkEscape},
    {"KEY_TAB", kVkTab},           {"KEY_SPACE", kVkSpace},        {"KEY_ENTER", kVkReturn},
    {"KEY_BACKSPACE", kVkBack},
}};

constexpr std::string_view kPrefix = "KEY_";

// "KEY_F" followed by an optional '+' and decimal digits naming 1..24.
bool function_key(std::string_view rest, uint32_t& n) {
  // A '+' sign is accepted, so KEY_F+9 parses like KEY_F9; leading zeros also pass, as KEY_F09
  // gives 9.
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  if (rest.empty()) return false;
  uint64_t value = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Checked after each digit, so a long run of digits cannot overflow value before the range
    // test.
    if (value > UINT32_MAX) return false;
  }
  if (value < 1 || value > 24) return false;
  n = static_cast<uint32_t>(value);
  return true;
}

}  // namespace

const std::array<HotkeyOption, 9> kOfferedHotkeys{{
    {"KEY_RIGHTCTRL", "Right Ctrl"},
    {"KEY_RIGHTALT", "Right Alt"},
    {"KEY_RIGHTMETA", "Right Super"},
    {"KEY_INSERT", "Insert"},
    {"KEY_PAUSE", "Pause"},
    {"KEY_SCROLLLOCK", "Scroll Lock"},
    {"KEY_F9", "F9"},
    {"KEY_F12", "F12"},
    {"KEY_F13", "F13"},
}};

Result<uint32_t, HotkeyError> parse_hotkey(std::string_view id) {
  for (const auto& k : kNamedKeys) {
    if (k.id == id) return k.vk;
  }
  uint32_t n;
  // F-keys are counted from kVkF1, so KEY_F12 gives kVkF1 + 11.
  if (id.starts_with("KEY_F") && function_key(id.substr(5), n)) return kVkF1 - 1 + n;
  // Exactly one character after KEY_; lowercase letters are refused.
  if (id.size() == kPrefix.size() + 1 && id.starts_with(kPrefix)) {
    char c = id.back();
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return static_cast<uint32_t>(c);
  }
  return Err(HotkeyError::unknown_key(std::string(id)));
}

std::string hotkey_label(std::string_view id) {
  for (const auto& o : kOfferedHotkeys) {
    if (o.id == id) return std::string(o.label);
  }
  while (id.starts_with(kPrefix)) id.remove_prefix(kPrefix.size());
  return std::string(id);
}

std::string quoted_hotkey_id(std::string_view id) {
  std::string out = "\"";
  size_t i = 0;
  while (i < id.size()) {
    auto c = static_cast<unsigned char>(id[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
  return out;
}

std::string HotkeyError::describe() const {
  if (auto* u = std::get_if<UnknownKey>(&kind)) return "unknown key " + quoted_hotkey_id(u->id);
  if (auto* o = std::get_if<Other>(&kind)) return "hotkey error: " + o->text;
  // Reached only for Unsupported.
  return "the global hotkey is not supported on this platform yet";
}

}  // namespace tavik
