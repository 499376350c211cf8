#pragma once
// What the push-to-talk thread reports to the engine.

#include <functional>

namespace tavik {

enum class HotkeyEvent { Pressed, Released, Interrupted };

// "Pressed", "Released" or "Interrupted", for logs and tests.
inline const char* hotkey_event_name(HotkeyEvent e) {
  switch (e) {
    case HotkeyEvent::Pressed: return "Pressed";
    case HotkeyEvent::Released: return "Released";
    case HotkeyEvent::Interrupted: return "Interrupted";
  }
  return "?";
}

// The engine's side of the push-to-talk thread; called on "tavik-hotkey".
using HotkeyHandler = std::function<void(HotkeyEvent)>;

// Told whether the push-to-talk key is down: true at the key down that gives
// Pressed, false at its release, at a change of the key while it is held,
// and when the thread ends with it held. Called on "tavik-hotkey".
using HotkeyHoldListener = std::function<void(bool held)>;

}  // namespace tavik
