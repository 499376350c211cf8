#pragma once
// The record shared by the commands and the transcription service. Each
// mutable part has its own lock; no code holds the settings lock and the
// session lock at once.

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "api/http_client.h"
#include "core/guarded.h"
#include "settings/settings.h"

namespace tavik {

struct SharedState {
  std::filesystem::path config_dir;
  Guarded<Settings> settings;
  Guarded<std::optional<Session>> session;
  std::shared_ptr<HttpClient> http_client = nullptr;  // shared, thread-safe
};

inline void forget_session(SharedState& shared) { forget_session(shared.config_dir, shared.session); }

inline RejectedSession forget_rejected_session(SharedState& shared, std::string_view token) {
  return forget_rejected_session(shared.config_dir, shared.session, token);
}

}  // namespace tavik
