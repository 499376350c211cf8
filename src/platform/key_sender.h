#pragma once
// Synthetic keyboard input: one group of key events injected as one call
// (SendInput on Windows, XTest on X11).

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "platform/keystroke.h"

namespace tavik {

class KeySender {
 public:
  virtual ~KeySender() = default;
  // The characters the next sends will type, in order (a surrogate pair as
  // its one character). A sender may prepare for them: X11 binds the ones
  // its keymap lacks ahead, in few keymap changes. Sends that differ from it
  // type all the same.
  virtual void upcoming_text(std::u32string_view /*characters*/) {}
  // The number of events inserted; fewer than given means the system refused
  // the rest, and last_error_text() says why. A sender may learn of a
  // refusal only later: a later send() then inserts nothing, or confirm()
  // fails.
  virtual size_t send(std::span<const KeyStroke> group) = 0;
  // Returns once the system has taken in every event sent so far; false when
  // it refused some (last_error_text() says why).
  virtual bool confirm() { return true; }
  virtual std::string last_error_text() = 0;
  // Whether the last send() held its whole group back because a modifier key
  // is down (on X11 typed characters would combine with it). Nothing went in;
  // the same group can be sent again once the modifier is up.
  virtual bool held_back_for_modifiers() { return false; }
};

}  // namespace tavik
