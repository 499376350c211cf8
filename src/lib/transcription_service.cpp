/*
 * transcribe_clip copies the backend URL, language and token under their separate locks, releasing
 * each one before the network request. make_transcriber binds the shell and the shared state into
 * a Transcriber callable.
 */
#include "lib/transcription_service.h"

#include "api/server_api.h"
#include "windows/show_window.h"

namespace tavik {

Result<std::string, ApiError> transcribe_clip(AppShell& shell, SharedState& shared, std::vector<uint8_t> wav) {
  std::string backend_url;
  std::string language;
  {
    // The settings lock ends with this block, before the session lock is taken.
    auto settings = shared.settings.lock();
    backend_url = settings->backend_url;
    language = settings->language;
  }
  std::optional<std::string> token;
  {
    auto session = shared.session.lock();
    if (session->has_value()) token = (*session)->token;
  }
  // Without a session nothing is sent: the settings window opens instead.
  if (!token) {
    show_window(shell, kSettingsWindow);
    return Err(ApiError::unauthorized());
  }

  auto text = transcribe(*shared.http_client, backend_url, *token, std::move(wav), language);
  if (!text && text.error().is<ApiError::Unauthorized>()) {
    // A sign-in that completed while this request ran keeps its session.
    if (forget_rejected_session(shared, *token) != RejectedSession::Replaced) {
      shell.emit("state-changed", JsonValue::null());
      show_window(shell, kSettingsWindow);
    }
  }
  return text;
}

Transcriber make_transcriber(std::shared_ptr<AppShell> shell, std::shared_ptr<SharedState> shared) {
  return [shell = std::move(shell), shared = std::move(shared)](std::vector<uint8_t> wav) {
    return transcribe_clip(*shell, *shared, std::move(wav));
  };
}

}  // namespace tavik
