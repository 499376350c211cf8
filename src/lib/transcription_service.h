#pragma once
// Where the dictation pipeline meets the server: a clip goes up with the
// current address, language and session token; a missing or rejected session
// brings up the settings window.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "commands/shared_state.h"
#include "core/api_error.h"
#include "engine/listeners.h"
#include "platform/app_shell.h"

namespace tavik {

// Blocks the calling thread (the worker) until the request has finished.
Result<std::string, ApiError> transcribe_clip(AppShell& shell, SharedState& shared, std::vector<uint8_t> wav);

// The Transcriber of the dictation worker; it keeps both references alive.
Transcriber make_transcriber(std::shared_ptr<AppShell> shell, std::shared_ptr<SharedState> shared);

}  // namespace tavik
