#pragma once
// The keyboard of an X desktop: XInput2 raw key events of every master
// device, read over a connection of the hook thread's own.

#include <memory>
#include <string>

#include "core/result.h"
#include "platform/keyboard_source.h"

namespace tavik {

// Connects to the display named by DISPLAY and starts listening; the error
// text says what is missing (no display, no XInput2).
Result<std::unique_ptr<KeyboardSource>, std::string> create_x11_keyboard_source();

}  // namespace tavik
