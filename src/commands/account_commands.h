#pragma once
// The account commands: "sign_in", "sign_out", "open_signup".

#include "commands/app_state.h"
#include "commands/dispatcher.h"

namespace tavik {

// Kept only while the server address is still the one the request went to.
inline constexpr std::string_view kServerChangedText = "The server address changed while signing in. Sign in again.";

CommandResult sign_in(CommandContext& ctx, AppState& state, const CommandArgs& args);
CommandResult sign_out(CommandContext& ctx, AppState& state, const CommandArgs& args);
CommandResult open_signup(CommandContext& ctx, AppState& state, const CommandArgs& args);

}  // namespace tavik
