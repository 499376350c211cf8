#pragma once
// What the push-to-talk thread reports to the engine.

#include <functional>

namespace tavik {

enum class HotkeyEvent { Pressed, Released, Interrupted };

// The engine's side of the push-to-talk thread; called on "tavik-hotkey".
using HotkeyHandler = std::function<void(HotkeyEvent)>;

}  // namespace tavik
