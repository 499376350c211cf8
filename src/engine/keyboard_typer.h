#pragma once
// The typist: turns text into key groups (one per character) and sends each
// group through a KeySender, waiting until no recording runs before each one.
// A group the sender holds back for a held modifier is sent again, each time
// behind that wait again: after the release of the push-to-talk key when it
// is down (a push-to-talk modifier stays down after the maximum length has
// ended the recording), else after a short poll. The push-to-talk key's own
// hold never counts; another modifier held while typing may go on fails the
// text once the patience is used up.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "engine/typer.h"
#include "platform/key_sender.h"
#include "platform/keystroke.h"

namespace tavik {

// Opens the system's key sender, or says why it cannot.
using KeySenderFactory = std::function<Result<std::unique_ptr<KeySender>, std::string>()>;

// The key events of the next character of `rest` that produces any, and
// `rest` advanced past it; nothing at the end of the text. Line feed is
// Shift+Enter, tab and printable characters are Unicode events, characters
// above U+FFFF are their surrogate pair, other control characters are
// skipped. Malformed UTF-8 reads as U+FFFD, one byte at a time.
std::optional<std::vector<KeyStroke>> next_keystrokes(std::string_view& rest);

class KeyboardTyper final : public Typer {
 public:
  using Sleep = std::function<void(std::chrono::milliseconds)>;
  static constexpr std::chrono::milliseconds kPause{3};
  static constexpr std::chrono::milliseconds kModifierPoll{5};
  // A modifier held this long outside the waits is taken as stuck: the text
  // fails rather than waiting forever or typing shortcuts.
  static constexpr std::chrono::milliseconds kModifierPatience{10000};

  // `sleep` is the pause after each group and between modifier polls (a
  // precise sleep of the typing thread unless a test watches it).
  explicit KeyboardTyper(std::unique_ptr<KeySender> sender, Sleep sleep = {},
                         std::chrono::milliseconds modifier_patience = kModifierPatience);

  Result<void, TypeError> type_text(std::string_view text, const TypingWaits& waits) override;

 private:
  std::unique_ptr<KeySender> sender_;
  Sleep sleep_;
  std::chrono::milliseconds modifier_patience_;
};

// A KeyboardTyper over a sender from `open_sender`; its failure becomes
// TypeError::Failed with the sender's reason.
Result<std::unique_ptr<Typer>, TypeError> make_typer(const KeySenderFactory& open_sender);

}  // namespace tavik
