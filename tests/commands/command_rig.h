/*
 * Fakes for start-at-login, link opening and tray text, plus a rig that builds the command state
 * over them. CommandRig makes a SharedState whose configuration folder sits in a temporary home,
 * stores the given settings and wraps the given transport in an HttpClient. It attaches the
 * EngineRig's engine and registers the AppState and the three facilities in the shell's managed
 * state, so commands dispatched through that shell find them. Tests then set the fakes' refusal
 * fields and read what they recorded.
 */
#pragma once
// The state the commands receive, over fakes: a private configuration
// directory, a scripted or real HTTP client, an engine without microphone,
// and recording start-at-login, link opener and tray facilities.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "engine/engine_fakes.h"
#include "platform/link_opener.h"
#include "platform/start_at_login.h"
#include "platform/tray_icon.h"
#include "support/temp_dir.h"
#include "windows/tray.h"

namespace tavik::test {

struct FakeStartAtLogin : platform::StartAtLogin {
  std::mutex mu;
  bool on = false;
  // While set, enable and disable return this error and leave on unchanged.
  std::optional<std::string> refuse;       // enable and disable fail with it
  std::optional<std::string> query_error;  // is_enabled fails with it
  Result<void, std::string> set(bool value) {
    std::lock_guard lock(mu);
    if (refuse) return Err(*refuse);
    on = value;
    return {};
  }
  Result<void, std::string> enable() override { return set(true); }
  Result<void, std::string> disable() override { return set(false); }
  Result<bool, std::string> is_enabled() override {
    std::lock_guard lock(mu);
    if (query_error) return Err(*query_error);
    return on;
  }
};

struct OpenedLinks : platform::LinkOpener {
  std::mutex mu;
  std::vector<std::string> opened;
  // While set, open fails with it and records nothing.
  std::optional<std::string> refuse;
  Result<void, std::string> open(std::string_view url) override {
    std::lock_guard lock(mu);
    if (refuse) return Err(*refuse);
    opened.emplace_back(url);
    return {};
  }
};

struct TrayTexts : TrayIcon {
  std::mutex mu;
  std::vector<std::string> texts;
  void set_item_text(std::string_view id, std::string text) override {
    std::lock_guard lock(mu);
    // Each call appends one entry formatted as "id: text".
    texts.push_back(std::string(id) + ": " + text);
  }
};

// Registers the state and the facilities in a shell's managed state.
struct CommandRig {
  TempDir home;
  // Declared after home, so home is built first; nothing here creates the folder itself.
  std::filesystem::path dir = home / "config";
  EngineRig engine;
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  std::shared_ptr<FakeStartAtLogin> start_at_login = std::make_shared<FakeStartAtLogin>();
  std::shared_ptr<OpenedLinks> links = std::make_shared<OpenedLinks>();
  std::shared_ptr<TrayTexts> tray = std::make_shared<TrayTexts>();

  CommandRig(AppShell& shell, std::shared_ptr<HttpTransport> transport, Settings settings = Settings::defaults()) {
    auto shared = std::make_shared<SharedState>();
    shared->config_dir = dir;
    shared->settings.set(std::move(settings));
    shared->http_client = std::make_shared<HttpClient>(std::move(transport));
    state->shared = shared;
    state->engine = engine.engine;
    shell.managed_state().manage(state);
    // Registered through interface-typed pointers that share ownership with the rig's own fields,
    // so tests can inspect what the commands did.
    shell.managed_state().manage(std::shared_ptr<platform::StartAtLogin>(start_at_login));
    shell.managed_state().manage(std::shared_ptr<platform::LinkOpener>(links));
    shell.managed_state().manage(std::make_shared<TrayHintItem>(tray));
  }
  SharedState& shared() { return *state->shared; }
};

}  // namespace tavik::test
