#pragma once
// The state that the front-end commands receive. Releasing it stops the
// keyboard-hook and push-to-talk threads.

#include <filesystem>
#include <memory>
#include <optional>

#include "commands/shared_state.h"
#include "core/guarded.h"
#include "engine/engine.h"
#include "engine/hotkey_listener.h"
#include "setup/access_check.h"

namespace tavik {

struct AppState {
  std::shared_ptr<SharedState> shared;
  std::shared_ptr<Engine> engine;
  Guarded<std::optional<HotkeyListener>> hotkey;
  std::optional<std::filesystem::path> setup_script;  // no keyboard-access setup is shipped here
  bool can_type = false;                              // the key sender could be opened at start
};

// What the platform gives for the key and for typing: the keyboards the
// running hook reads (none without one) and whether typing can go out.
inline InputAccess input_access(const std::optional<HotkeyListener>& hotkey, bool can_type) {
  return {hotkey ? hotkey->keyboards() : 0, can_type};
}

}  // namespace tavik
