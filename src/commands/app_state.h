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

namespace tavik {

struct AppState {
  std::shared_ptr<SharedState> shared;
  std::shared_ptr<Engine> engine;
  Guarded<std::optional<HotkeyListener>> hotkey;
  std::optional<std::filesystem::path> setup_script;  // no keyboard-access setup is shipped here
};

}  // namespace tavik
