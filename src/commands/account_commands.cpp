/*
 * Carries out the account commands against the server named in the settings. Sign-in trims the
 * email, asks the server for a token and stores it as the session. Sign-out revokes any stored
 * token on the server and forgets the session locally whatever the server answers. Sign-up opens
 * the server's sign-up page in the browser. Session writes go through the session_writer lock, and
 * both sign-in and sign-out answer with the changed-state reply.
 */
#include "commands/account_commands.h"

#include <fmt/format.h>

#include "api/reply_check.h"
#include "api/server_api.h"
#include "commands/input_rules.h"
#include "commands/log_targets.h"
#include "commands/settings_commands.h"
#include "core/fatal.h"
#include "core/log.h"
#include "engine/transcript_text.h"
#include "platform/link_opener.h"

namespace tavik {

namespace {

// A 400 without a message would show no error at all.
std::string sign_in_failure(const ApiError& e) {
  // Only a server message with empty text is replaced; every other error keeps its own
  // description.
  if (auto* m = std::get_if<ApiError::Message>(&e.kind); m && m->text.empty()) return std::string(kRejectedText);
  return e.describe();
}

// The server's own words stay out of the log.
std::string loggable(const ApiError& e) {
  return e.is<ApiError::Message>() ? std::string(kRejectedText) : e.describe();
}

}  // namespace

CommandResult sign_in(CommandContext& ctx, AppState& state, const CommandArgs& args) {
  auto email = args.string("email");
  if (!email) return Err(std::move(email).error());
  auto password = args.string("password");
  if (!password) return Err(std::move(password).error());

  SharedState& shared = *state.shared;
  // The address is copied once, so the request and the later check under the lock compare the same
  // value.
  std::string backend_url = shared.settings.lock()->backend_url;
  auto signed_in = request_sign_in(*shared.http_client, backend_url, trim_white_space(*email), *password);
  if (!signed_in) return Err(sign_in_failure(signed_in.error()));

  Session session{std::move(signed_in->token), std::move(signed_in->email)};
  {
    std::lock_guard writer(shared.session_writer);
    // A save that changed the server meanwhile has already forgotten the
    // session under this lock; this token belongs to the old server.
    if (shared.settings.lock()->backend_url != backend_url) return Err(std::string(kServerChangedText));
    // The file is written before the in-memory session, so a failed save leaves the session in
    // memory unchanged.
    if (auto saved = save_json_file(shared.config_dir, kSessionFile, session); !saved) {
      return Err(fmt::format("Could not save the session: {}", saved.error().describe()));
    }
    shared.session.set(std::move(session));
  }
  return changed_state_reply(ctx, state);
}

CommandResult sign_out(CommandContext& ctx, AppState& state, const CommandArgs&) {
  SharedState& shared = *state.shared;
  std::string backend_url = shared.settings.lock()->backend_url;
  std::optional<std::string> token;
  {
    auto session = shared.session.lock();
    // The token is copied and the lock dropped before the network call, so the session is not held
    // locked while the server is awaited.
    if (session->has_value()) token = (*session)->token;
  }
  if (token) {
    if (auto done = request_sign_out(*shared.http_client, backend_url, *token); !done) {
      log::warn(kCommandsLog, "server sign-out failed: {}", loggable(done.error()));
    }
  }
  // Reached even when the server request failed, so signing out locally never depends on the
  // server.
  forget_session(shared);
  return changed_state_reply(ctx, state);
}

CommandResult open_signup(CommandContext& ctx, AppState& state, const CommandArgs&) {
  auto address = signup_address(state.shared->settings.lock()->backend_url);
  if (!address) return Err(std::move(address).error());
  auto links = ctx.shell.managed_state().get<platform::LinkOpener>();
  if (!links) stop_program("the link opener is not registered");
  if (auto opened = links->open(*address); !opened) {
    return Err(fmt::format("Could not open your browser: {}", opened.error()));
  }
  return JsonValue::null();
}

}  // namespace tavik
