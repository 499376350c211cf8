/*
 * Builds the state record the pages receive and lays it out as a JSON object. snapshot_state
 * copies the settings and the microphone error, asks the start-at-login facility, and derives
 * input access and permission readiness. It then reads the email and the engine state together
 * under the session lock. to_json_value writes these as named fields, with null for any absent
 * text.
 */
#include "commands/state_record.h"

#include "core/fatal.h"
#include "core/identity.h"
#include "core/json_writer.h"
#include "engine/engine_state_json.h"
#include "platform/start_at_login.h"

namespace tavik {

namespace {

JsonValue text_or_null(const std::optional<std::string>& s) { return s ? JsonValue::string(*s) : JsonValue::null(); }

JsonValue settings_json(const Settings& s) {
  JsonValue v = JsonValue::object();
  v.push("backend_url", JsonValue::string(s.backend_url));
  v.push("hotkey", JsonValue::string(s.hotkey));
  v.push("language", JsonValue::string(s.language));
  v.push("onboarded", JsonValue::boolean(s.onboarded));
  v.push("autostart_set", JsonValue::boolean(s.autostart_set));
  return v;
}

}  // namespace

JsonValue StateRecord::to_json_value() const {
  JsonValue keys = JsonValue::array();
  // Each offered hotkey becomes an object with "id" and "label", in the order of the span.
  for (const auto& option : hotkeys) {
    JsonValue o = JsonValue::object();
    o.push("id", JsonValue::string(std::string(option.id)));
    o.push("label", JsonValue::string(std::string(option.label)));
    keys.items().push_back(std::move(o));
  }
  JsonValue v = JsonValue::object();
  v.push("settings", settings_json(settings));
  v.push("email", text_or_null(email));
  v.push("hotkeys", std::move(keys));
  v.push("permissions", permissions_to_json(permissions));
  v.push("status", engine_state_json(status));
  v.push("microphone_error", text_or_null(microphone_error));
  v.push("start_at_login", JsonValue::boolean(start_at_login));
  v.push("version", JsonValue::string(std::string(version)));
  return v;
}

std::string StateRecord::serialize() const { return to_json(to_json_value()); }

StateRecord snapshot_state(AppShell& shell, AppState& state) {
  SharedState& shared = *state.shared;
  Settings settings = shared.settings.get();
  std::optional<std::string> microphone_error = state.engine->microphone_error.get();

  auto facility = shell.managed_state().get<platform::StartAtLogin>();
  if (!facility) stop_program("the start-at-login facility is not registered");
  auto enabled = facility->is_enabled();
  // An error from the query counts as off, just as a plain false does.
  bool start_at_login = enabled && *enabled;

  // The hotkey lock is held only for this call, because its Access temporary is destroyed at the
  // end of the statement.
  InputAccess input = input_access(*state.hotkey.lock(), state.can_type);
  Permissions permissions = readiness_probe(settings.hotkey, state.setup_script, input);

  std::optional<std::string> email;
  EngineState status;
  {
    // Both values come from one hold of the session lock. The engine's state lock is taken inside
    // this hold, so no code may take that lock first and then this one.
    auto session = shared.session.lock();
    if (session->has_value()) email = (*session)->email;
    status = state.engine->current_state();
  }
  // version views a compile-time constant, so that field stays valid after this returns.
  return StateRecord{std::move(settings),    std::move(email),  kOfferedHotkeys,
                     std::move(permissions), std::move(status), std::move(microphone_error),
                     start_at_login,         kAppVersion};
}

}  // namespace tavik
