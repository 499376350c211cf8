#pragma once
// The wire form of the dictation status: {"state":"idle"}, and for an error
// {"state":"error","message":"..."}.

#include "core/json_value.h"
#include "engine/engine_state.h"

namespace tavik {

JsonValue engine_state_json(const EngineState& state);

}  // namespace tavik
