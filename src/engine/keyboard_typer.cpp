/*
 * Types text by turning all of it into key groups up front and sending them one by one through a
 * KeySender. type_text normalizes line ends, builds every group with next_keystrokes and tells the
 * sender which characters are coming. It then sends each group, retrying any group the sender
 * holds back for modifiers, and finally asks the sender to confirm.
 */
#include "engine/keyboard_typer.h"

#include "core/utf8.h"
#include "platform/precise_sleep.h"
#include "platform/virtual_keys.h"

namespace tavik {

namespace {

// One code point from the front of `s`, which must not be empty; a byte
// that starts no well-formed character types U+FFFD.
char32_t take_code_point(std::string_view& s) {
  size_t length;
  char32_t cp = decode_utf8(s, 0, &length);
  s.remove_prefix(length);
  return cp;
}

KeyStroke unicode_event(uint16_t unit, bool up) { return {0, unit, 1, static_cast<uint8_t>(up)}; }

std::string normalize_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      // CRLF and a lone CR both become one LF, so \r\n types a single Shift+Enter.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The characters the groups type by Unicode events, in order.
std::u32string typed_characters(const std::vector<std::vector<KeyStroke>>& groups) {
  std::u32string out;
  for (const auto& group : groups) {
    if (group.empty() || !group.front().unicode) continue;
    char32_t unit = group.front().scan;
    // Rejoins a surrogate pair: high 0xD83D and low 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600.
    if (unit >= 0xD800 && unit <= 0xDBFF && group.size() == 4) {
      unit = 0x10000 + ((unit - 0xD800) << 10) + (static_cast<char32_t>(group[2].scan) - 0xDC00);
    }
    out.push_back(unit);
  }
  return out;
}

}  // namespace

std::optional<std::vector<KeyStroke>> next_keystrokes(std::string_view& rest) {
  while (!rest.empty()) {
    char32_t c = take_code_point(rest);
    if (c == U'\n') {
      return std::vector<KeyStroke>{{kVkShift, kScanLShift, 0, 0},
                                    {kVkReturn, kScanEnter, 0, 0},
                                    {kVkReturn, kScanEnter, 0, 1},
                                    {kVkShift, kScanLShift, 0, 1}};
    }
    if (c >= 0x10000) {
      // For U+1F600, c - 0x10000 is 0xF600, which gives high 0xD83D and low 0xDE00.
      auto high = static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10));
      auto low = static_cast<uint16_t>(0xDC00 + (c & 0x3FF));
      return std::vector<KeyStroke>{unicode_event(high, false), unicode_event(high, true), unicode_event(low, false),
                                    unicode_event(low, true)};
    }
    // DEL and the C0 and C1 controls other than tab fall through and are skipped, and the loop
    // moves on to the next code point.
    if (c == U'\t' || (c >= 0x20 && c <= 0x7E) || c >= 0xA0) {
      auto unit = static_cast<uint16_t>(c);
      return std::vector<KeyStroke>{unicode_event(unit, false), unicode_event(unit, true)};
    }
  }
  return std::nullopt;
}

KeyboardTyper::KeyboardTyper(std::unique_ptr<KeySender> sender, Sleep sleep,
                             std::chrono::milliseconds modifier_patience)
    : sender_(std::move(sender)), sleep_(std::move(sleep)), modifier_patience_(modifier_patience) {}

Result<void, TypeError> KeyboardTyper::type_text(std::string_view text, const TypingWaits& waits) {
  platform::PreciseSleeps precise;
  // A test's sleep, when given, replaces the precise sleeper.
  auto pause = [&](std::chrono::milliseconds d) { sleep_ ? sleep_(d) : precise.sleep(d); };
  std::string normalized = normalize_line_ends(text);
  std::vector<std::vector<KeyStroke>> groups;
  std::string_view rest = normalized;
  while (auto group = next_keystrokes(rest)) groups.push_back(std::move(*group));
  sender_->upcoming_text(typed_characters(groups));

  for (const auto& group : groups) {
    // Only the polls count against the patience, never the time spent
    // waiting for the recording or for the push-to-talk key.
    std::chrono::milliseconds held{0};
    for (;;) {
      if (waits.recording_over) waits.recording_over();
      size_t sent = sender_->send(group);
      if (sent == group.size()) break;
      // A partial send, or a refusal not caused by held modifiers, fails the text at once.
      if (sent != 0 || !sender_->held_back_for_modifiers()) {
        return Err(TypeError::failed(sender_->last_error_text()));
      }
      // When hotkey_release returns true, the group is retried at once, with no poll and no
      // patience used.
      if (waits.hotkey_release && waits.hotkey_release()) continue;
      // With the default 10000 ms patience and 5 ms polls, the text fails after about 2000
      // held-back attempts.
      if (held >= modifier_patience_) return Err(TypeError::failed("a modifier key stayed held down"));
      pause(kModifierPoll);
      held += kModifierPoll;
    }
    pause(kPause);
  }
  // Confirm only when something was sent; empty or all-control text succeeds without it.
  if (!groups.empty() && !sender_->confirm()) return Err(TypeError::failed(sender_->last_error_text()));
  return {};
}

Result<std::unique_ptr<Typer>, TypeError> make_typer(const KeySenderFactory& open_sender) {
  auto sender = open_sender();
  // The factory's reason becomes the Failed text.
  if (!sender) return Err(TypeError::failed(std::move(sender).error()));
  return std::unique_ptr<Typer>(std::make_unique<KeyboardTyper>(std::move(*sender)));
}

}  // namespace tavik
