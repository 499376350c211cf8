#pragma once
// The callables through which the pipeline reports to the application shell,
// and through which the worker reaches the server.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/api_error.h"
#include "core/result.h"
#include "engine/engine_state.h"

namespace tavik {

// Told every status change; called with the engine's state lock held, so it
// must only queue work for other threads.
using StateListener = std::function<void(const EngineState&)>;

// The input level, 0 to 1, about every 33 ms while a capture runs; called on "tavik-mic".
using LevelListener = std::function<void(float)>;

// Turns the WAV bytes of a clip into the recognised text; blocks its caller.
using Transcriber = std::function<Result<std::string, ApiError>(std::vector<uint8_t> wav)>;

}  // namespace tavik
