/*
 * Binds the settings and session records to their JSON field tables and passes every encode and
 * decode through the shared record helpers. Decoded settings start from Settings::defaults() and a
 * decoded session from an empty Session, so those values fill any missing member. A separate scan
 * lists a settings object's member names when none of them matches a settings field.
 */
#include "settings/record_json.h"

#include <array>
#include <span>
#include <variant>

#include <fmt/format.h>

#include "core/json_record.h"
#include "core/json_writer.h"

namespace tavik {

namespace {

const std::array<RecordField<Settings>, 5> kSettingsFields{{
    {"backend_url", &Settings::backend_url, false},
    {"hotkey", &Settings::hotkey, false},
    {"language", &Settings::language, false},
    {"onboarded", &Settings::onboarded, false},
    {"autostart_set", &Settings::autostart_set, false},
}};

const std::array<RecordField<Session>, 2> kSessionFields{{
    {"token", &Session::token, true},
    {"email", &Session::email, true},
}};

}  // namespace

JsonValue settings_to_value(const Settings& settings) { return encode_record<Settings>(settings, kSettingsFields); }

std::string settings_to_json(const Settings& settings) { return to_json_pretty(settings_to_value(settings)); }

std::string session_to_json(const Session& session) {
  return to_json_pretty(encode_record<Session>(session, kSessionFields));
}

Result<Settings, std::string> settings_from_json(std::string_view text, NoKnownMember no_known) {
  return decode_record<Settings>(text, kSettingsFields, Settings::defaults(), "struct Settings", no_known);
}

std::vector<std::string> settings_members_none_known(std::string_view text) {
  auto doc = parse_json(text);
  if (!doc || !doc->is_object()) return {};
  std::vector<std::string> names;
  // Any single key that matches a field empties the result. For example, {"hotkey":"x","a":1}
  // gives nothing and {"a":1,"b":2} gives two names. An empty object never enters the loop, so it
  // also gives nothing.
  for (const auto& [key, value] : doc->members()) {
    for (const auto& field : kSettingsFields) {
      if (field.key == key) return {};
    }
    std::string name;
    // Each key is written as a JSON string literal, quotes and escapes included, so it can be
    // logged as it appears in the file.
    append_json_string(name, key);
    names.push_back(std::move(name));
  }
  return names;
}

Result<Session, std::string> session_from_json(std::string_view text, NoKnownMember no_known) {
  return decode_record<Session>(text, kSessionFields, Session{}, "struct Session", no_known);
}

}  // namespace tavik
