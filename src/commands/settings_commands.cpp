/*
 * Carries out the settings and welcome-flow commands. Each one reads its arguments and first takes
 * in a settings file that was held at start-up. It then writes the new settings to disk and stores
 * them in memory only after that write succeeds, all under the settings writer's lock, so the file
 * and memory agree. A changed hotkey goes to the live listener and to the tray hint, and a changed
 * server address drops the stored session under the session writer. save_settings and
 * set_start_at_login reply through changed_state_reply, which tells every page and returns a fresh
 * state record.
 */
#include "commands/settings_commands.h"

#include <fmt/format.h>

#include "commands/input_rules.h"
#include "commands/log_targets.h"
#include "commands/state_record.h"
#include "core/fatal.h"
#include "core/log.h"
#include "engine/hotkey_ids.h"
#include "platform/start_at_login.h"
#include "windows/show_window.h"
#include "windows/tray.h"

namespace tavik {

namespace {

std::string save_failed(const IoError& e) { return fmt::format("Could not save settings: {}", e.describe()); }

}  // namespace

bool take_settings_file_once_free(CommandContext& ctx, AppState& state) {
  SharedState& shared = *state.shared;
  std::optional<Settings> file;
  std::string running_hotkey;
  {
    std::lock_guard writer(shared.settings_writer);
    file = reread_kept_settings(shared.config_dir);
    // An empty result leaves memory untouched and reports false.
    if (!file) return false;
    // The key in memory is kept before the store, so the file's key can be compared with the one
    // the listener runs.
    running_hotkey = shared.settings.get().hotkey;
    shared.settings.set(*file);
  }
  log::info(kCommandsLog, "read {} now that no other program holds it",
            (shared.config_dir / std::string(kSettingsFile)).string());
  // When the file names the same key, neither the listener nor the tray hint needs a change.
  if (file->hotkey == running_hotkey) return true;
  // As save_settings does, outside the settings writer's lock.
  auto listener = state.hotkey.lock();
  if (listener->has_value()) {
    auto vk = parse_hotkey(file->hotkey);
    // A key in the file that does not parse leaves the listener and the tray hint on their old
    // key. The file's other values stay taken, so true is still returned.
    if (!vk) {
      log::warn(kCommandsLog, "the settings file's key cannot be listened to: {}", vk.error().describe());
      return true;
    }
    (*listener)->set_hotkey(*vk);
  }
  if (auto hint = ctx.shell.managed_state().get<TrayHintItem>()) hint->set_hotkey(file->hotkey);
  return true;
}

CommandResult changed_state_reply(CommandContext& ctx, AppState& state) {
  ctx.shell.emit("state-changed", JsonValue::null());
  return snapshot_state(ctx.shell, state).to_json_value();
}

CommandResult save_settings(CommandContext& ctx, AppState& state, const CommandArgs& args) {
  auto backend_url = args.string("backendUrl");
  if (!backend_url) return Err(std::move(backend_url).error());
  auto hotkey = args.string("hotkey");
  if (!hotkey) return Err(std::move(hotkey).error());
  auto language = args.string("language");
  if (!language) return Err(std::move(language).error());

  // Both values are normalised before anything is touched, so a bad address or language leaves the
  // settings, the listener and the session as they were.
  auto url = normalize_backend_url(*backend_url);
  if (!url) return Err(std::move(url).error());
  auto lang = normalize_language(*language);
  if (!lang) return Err(std::move(lang).error());
  // The result is ignored here. A file taken at this point only changes what "before" holds below,
  // such as the onboarded flag that the new record keeps.
  take_settings_file_once_free(ctx, state);

  {
    // Two saves hand their keys over in the order they took this lock.
    auto listener = state.hotkey.lock();
    // The listener gets the new key before the file is written. A key that does not parse ends the
    // save with nothing stored.
    if (listener->has_value()) {
      auto vk = parse_hotkey(*hotkey);
      if (!vk) return Err(vk.error().describe());
      (*listener)->set_hotkey(*vk);
    }
  }

  SharedState& shared = *state.shared;
  {
    std::lock_guard writer(shared.settings_writer);
    Settings before = shared.settings.get();
    bool server_changed = before.backend_url != *url;
    // Only the three sent fields change; onboarded and autostart_set are carried over from memory.
    Settings next{*url, *hotkey, *lang, before.onboarded, before.autostart_set};
    // On a failed write, memory keeps the old settings and the session is left alone.
    if (auto saved = next.save(shared.config_dir); !saved) return Err(save_failed(saved.error()));
    if (auto hint = ctx.shell.managed_state().get<TrayHintItem>()) hint->set_hotkey(*hotkey);
    if (server_changed) {
      // The session goes before the new address is in place, and a sign-in
      // checks the address under the same lock: no upload and no sign-in
      // pairs the old server's token with the new server.
      std::lock_guard session_writer(shared.session_writer);
      forget_session(shared.config_dir, shared.session);
      shared.settings.set(std::move(next));
    } else {
      shared.settings.set(std::move(next));
    }
  }
  return changed_state_reply(ctx, state);
}

CommandResult set_start_at_login(CommandContext& ctx, AppState& state, const CommandArgs& args) {
  auto enabled = args.boolean("enabled");
  if (!enabled) return Err(std::move(enabled).error());
  auto facility = ctx.shell.managed_state().get<platform::StartAtLogin>();
  // A missing facility is an invariant failure that ends the process instead of producing a reply.
  if (!facility) stop_program("the start-at-login facility is not registered");
  auto changed = *enabled ? facility->enable() : facility->disable();
  if (!changed) return Err(fmt::format("Could not change start at login: {}", changed.error()));
  return changed_state_reply(ctx, state);
}

CommandResult open_onboarding(CommandContext& ctx, const CommandArgs&) {
  show_window(ctx.shell, kOnboardingWindow);
  return JsonValue::null();
}

// Only the onboarded flag is set. Any freed file is taken first, so the flag lands on the file's
// values.
CommandResult finish_onboarding(CommandContext& ctx, AppState& state, const CommandArgs&) {
  take_settings_file_once_free(ctx, state);
  SharedState& shared = *state.shared;
  {
    std::lock_guard writer(shared.settings_writer);
    Settings next = shared.settings.get();
    next.onboarded = true;
    if (auto saved = next.save(shared.config_dir); !saved) return Err(save_failed(saved.error()));
    shared.settings.set(std::move(next));
  }
  // Closing is best-effort: a window that is absent is skipped, and the close result is dropped.
  if (ctx.shell.window_exists(kOnboardingWindow.label)) (void)ctx.shell.close(kOnboardingWindow.label);
  return JsonValue::null();
}

}  // namespace tavik
