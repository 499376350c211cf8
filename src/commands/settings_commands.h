#pragma once
// The settings window's and the welcome flow's commands: "save_settings",
// "set_start_at_login", "open_onboarding", "finish_onboarding".

#include "commands/app_state.h"
#include "commands/dispatcher.h"

namespace tavik {

CommandResult save_settings(CommandContext& ctx, AppState& state, const CommandArgs& args);
CommandResult set_start_at_login(CommandContext& ctx, AppState& state, const CommandArgs& args);
CommandResult open_onboarding(CommandContext& ctx, const CommandArgs& args);
CommandResult finish_onboarding(CommandContext& ctx, AppState& state, const CommandArgs& args);

// After a stored change: tells every page, then gives the fresh record.
CommandResult changed_state_reply(CommandContext& ctx, AppState& state);

}  // namespace tavik
