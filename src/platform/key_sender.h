#pragma once
// Synthetic keyboard input: one group of key events injected as one call
// (SendInput on Windows, XTest on X11).

#include <cstddef>
#include <span>
#include <string>

#include "engine/keystroke.h"

namespace tavik {

class KeySender {
 public:
  virtual ~KeySender() = default;
  // The number of events inserted; fewer than given means the system refused
  // the rest, and last_error_text() says why.
  virtual size_t send(std::span<const KeyStroke> group) = 0;
  virtual std::string last_error_text() = 0;
};

}  // namespace tavik
