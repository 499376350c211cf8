/*
 * Builds the JSON form of a status: its name under "state", and for errors its text under
 * "message".
 */
#include "engine/engine_state_json.h"

namespace tavik {

JsonValue engine_state_json(const EngineState& state) {
  JsonValue out = JsonValue::object();
  out.push("state", JsonValue::string(state.name()));
  if (state.is<EngineState::Error>()) out.push("message", JsonValue::string(state.message()));
  return out;
}

}  // namespace tavik
