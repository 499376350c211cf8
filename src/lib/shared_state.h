#pragma once
// The record shared by the commands and the transcription service. Each
// mutable part has its own lock; no code holds the settings lock and the
// session lock at once.

#include <filesystem>
#include <optional>

#include "core/guarded.h"
#include "settings/settings.h"

namespace tavik {

struct SharedState {
  std::filesystem::path config_dir;
  Guarded<Settings> settings;
  Guarded<std::optional<Session>> session;
};

inline void forget_session(SharedState& shared) { forget_session(shared.config_dir, shared.session); }

}  // namespace tavik
