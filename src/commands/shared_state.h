#pragma once
// The record shared by the commands and the transcription service. Each
// mutable part has its own lock; no code holds the settings lock and the
// session lock at once.
//
// Two writer locks serialise the changes that go to a file first and to
// memory after: without them a copy-write-store of one command could undo
// another's (a save racing the end of the welcome flow), or a sign-out could
// land between a sign-in's file write and its memory update. They are held
// across the file write and never across a server request. Order: settings
// writer, then session writer, then either value lock on its own.

#include <filesystem>
#include <memory>
#include <mutex>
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
  std::mutex settings_writer{};                       // around copy, write "settings.json", store
  std::mutex session_writer{};                        // around write or delete "session.json", then memory
};

inline void forget_session(SharedState& shared) {
  std::lock_guard writer(shared.session_writer);
  forget_session(shared.config_dir, shared.session);
}

inline RejectedSession forget_rejected_session(SharedState& shared, std::string_view token) {
  std::lock_guard writer(shared.session_writer);
  return forget_rejected_session(shared.config_dir, shared.session, token);
}

}  // namespace tavik
