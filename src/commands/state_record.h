#pragma once
// The one picture of the back end that the pages receive, built afresh for
// every call and written as compact JSON.
//
// Locks: one at a time (settings, microphone error, session), except that the
// session lock is held while the engine's state lock is taken inside
// Engine::current_state. Nothing may take them in the reverse order.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "commands/app_state.h"
#include "core/json_value.h"
#include "engine/engine_state.h"
#include "engine/hotkey_ids.h"
#include "platform/app_shell.h"
#include "settings/settings.h"
#include "setup/access_check.h"

namespace tavik {

struct StateRecord {
  Settings settings;
  std::optional<std::string> email;
  std::span<const HotkeyOption> hotkeys;
  Permissions permissions;
  EngineState status;
  std::optional<std::string> microphone_error;
  bool start_at_login = false;
  std::string_view version;

  JsonValue to_json_value() const;
  // {"settings":...,"email":...,...} with no white space.
  std::string serialize() const;
};

// Reads the parts in a fixed order; a failed start-at-login query counts as off.
StateRecord snapshot_state(AppShell& shell, AppState& state);

}  // namespace tavik
