#include "lib/setup_app.h"

#include "commands/app_state.h"
#include "commands/command_table.h"
#include "core/identity.h"
#include "core/log.h"
#include "engine/hotkey_ids.h"
#include "lib/log_targets.h"
#include "lib/transcription_service.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "setup/access_check.h"
#include "windows/indicator.h"
#include "windows/indicator_window.h"
#include "windows/show_window.h"
#include "windows/tray.h"

namespace tavik {

namespace {

// The shell lives until the process ends; the pipeline's callables share it
// without owning it.
std::shared_ptr<AppShell> unowned(AppShell& shell) {
  return std::shared_ptr<AppShell>(&shell, [](AppShell*) {});
}

}  // namespace

SetupPlatform system_setup_platform() { return {system_dictation_platform(), platform::create_tray, {}}; }

Result<void, std::string> setup_app(App& app, const SetupPlatform& platform) {
  auto shell = unowned(app.shell);

  auto dir = platform::config_dir(app.context.config.identifier);
  if (!dir) return Err(std::move(dir).error());

  // What cannot be read is kept aside: the first-run save below would replace it.
  Settings settings = load_json_file<Settings>(*dir, kSettingsFile, Unusable::SetAside).value_or(Settings::defaults());
  // A file that another program held is no first run: what it says stays,
  // start at login included.
  if (!settings.autostart_set && !kept_as_it_is(*dir, kSettingsFile)) {
    if (auto enabled = app.start_at_login.enable(); enabled) {
      settings.autostart_set = true;
      if (auto saved = settings.save(*dir); !saved) {
        log::warn(kLibLog, "could not save settings: {}", saved.error().describe());
      }
    } else {
      log::warn(kLibLog, "could not turn on start at login: {}", enabled.error());
    }
  }
  // A session file that cannot be read stays for the next sign-in to
  // replace; only a link that leads to no session is moved aside, so that
  // the sign-in rewrites no other program's file.
  std::optional<Session> session = load_json_file<Session>(*dir, kSessionFile, Unusable::SetAsideLinks);

  auto shared = std::make_shared<SharedState>();
  shared->config_dir = *dir;
  shared->settings.set(settings);
  shared->session.set(session);
  shared->http_client = build_http_client(platform.http);

  auto indicator = Indicator::create(shell);
  Dictation dictation =
      wire_dictation(DictationCallbacks{[indicator](const EngineState& s) { indicator->update(s); },
                                        [indicator](float level) { indicator->emit_voice_level(level); },
                                        make_transcriber(shell, shared)},
                     settings.hotkey, platform.dictation);
  // The auto-hide of an error reads the engine through the registered state,
  // as every other reader after start-up does.
  indicator->set_current_state([weak = std::weak_ptr<AppShell>(shell)]() -> std::optional<EngineState> {
    auto s = weak.lock();
    auto state = s ? s->managed_state().get<AppState>() : nullptr;
    if (!state) return std::nullopt;
    return state->engine->current_state();
  });

  // From here on a failure ends the start; the key threads go first.
  auto fail = [&dictation](std::string error) -> Result<void, std::string> {
    if (dictation.hotkey) stop_hotkey_threads(*dictation.hotkey);
    return Err(std::move(error));
  };
  if (auto made = indicator->create_window(); !made) return fail(std::move(made).error());

  auto tray = create_tray(platform.tray, shell, settings.hotkey);
  if (!tray) return fail(std::move(tray).error());
  app.shell.managed_state().manage(std::move(tray).value());

  Permissions access =
      readiness_probe(settings.hotkey, std::nullopt, input_access(dictation.hotkey, dictation.can_type));
  log::info(kLibLog, "ready: hold {} to talk ({} keyboard(s) readable, typing {})", hotkey_label(settings.hotkey),
            access.keyboards, access.can_type ? "allowed" : "not allowed");

  auto state = std::make_shared<AppState>();
  state->shared = shared;
  state->engine = dictation.engine;
  state->hotkey.set(std::move(dictation.hotkey));
  state->can_type = dictation.can_type;
  app.shell.managed_state().manage(state);

  // A file that another program held is no first run either: the welcome
  // it most likely says is finished stays shut (the settings commands read
  // the file once it is free).
  const bool welcome_unknown = kept_as_it_is(*dir, kSettingsFile);
  if ((!settings.onboarded && !welcome_unknown) || !access.ready) {
    show_window(app.shell, kOnboardingWindow);
  } else if (!session) {
    show_window(app.shell, kSettingsWindow);
  }
  return {};
}

Startup program_startup() {
  Startup s;
  s.commands = register_commands;
  s.setup = [platform = system_setup_platform()](App& app) { return setup_app(app, platform); };
  return s;
}

}  // namespace tavik
