#include "settings/record_json.h"

#include <array>
#include <span>
#include <variant>

#include <fmt/format.h>

#include "core/json_writer.h"

namespace tavik {

namespace {

// One field of a record: its key, and where its value lives.
template <class R>
struct Field {
  std::string_view key;
  std::variant<std::string R::*, bool R::*> member;
  bool required;
};

const std::array<Field<Settings>, 5> kSettingsFields{{
    {"backend_url", &Settings::backend_url, false},
    {"hotkey", &Settings::hotkey, false},
    {"language", &Settings::language, false},
    {"onboarded", &Settings::onboarded, false},
    {"autostart_set", &Settings::autostart_set, false},
}};

const std::array<Field<Session>, 2> kSessionFields{{
    {"token", &Session::token, true},
    {"email", &Session::email, true},
}};

std::string at(const TextPos& pos) { return fmt::format(" at line {} column {}", pos.line, pos.column); }

// The value's kind only: a string read from the file never reaches a message.
std::string invalid_type(const JsonValue& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", v.kind_name(), expected) + at(v.start);
}

template <class R>
Result<void, std::string> assign(R& record, const Field<R>& field, const JsonValue& v) {
  if (auto* text = std::get_if<std::string R::*>(&field.member)) {
    if (!v.is_string()) return Err(invalid_type(v, "a string"));
    record.*(*text) = v.as_string();
  } else {
    if (!v.is_bool()) return Err(invalid_type(v, "a boolean"));
    record.*(std::get<bool R::*>(field.member)) = v.as_bool();
  }
  return {};
}

template <class R>
Result<R, std::string> decode(std::string_view text, std::span<const Field<R>> fields, R record,
                              std::string_view name) {
  auto doc = parse_json(text);
  if (!doc) return Err(doc.error().describe());
  const JsonValue& v = *doc;
  if (v.is_object()) {
    std::vector<bool> seen(fields.size(), false);
    for (const auto& [key, value] : v.members()) {
      for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].key != key) continue;
        if (seen[i]) return Err(fmt::format("duplicate field `{}`", key) + at(value.start));
        seen[i] = true;
        if (auto r = assign(record, fields[i], value); !r) return Err(r.error());
      }
    }
    for (size_t i = 0; i < fields.size(); ++i) {
      if (!seen[i] && fields[i].required) return Err(fmt::format("missing field `{}`", fields[i].key) + at(v.end));
    }
    return record;
  }
  if (v.is_array()) {
    const auto& items = v.items();
    size_t required = 0;
    for (const auto& f : fields) required += f.required ? 1 : 0;
    if (items.size() > fields.size()) {
      return Err(fmt::format("invalid length {}, expected fewer elements in array", items.size()) + at(v.end));
    }
    for (size_t i = 0; i < items.size(); ++i) {
      if (auto r = assign(record, fields[i], items[i]); !r) return Err(r.error());
    }
    if (items.size() < required) {
      return Err(fmt::format("invalid length {}, expected {} with {} elements", items.size(), name, required) +
                 at(v.end));
    }
    return record;
  }
  return Err(invalid_type(v, name));
}

template <class R>
JsonValue encode(const R& record, std::span<const Field<R>> fields) {
  JsonValue obj = JsonValue::object();
  for (const auto& f : fields) {
    if (auto* text = std::get_if<std::string R::*>(&f.member)) {
      obj.push(std::string(f.key), JsonValue::string(record.*(*text)));
    } else {
      obj.push(std::string(f.key), JsonValue::boolean(record.*(std::get<bool R::*>(f.member))));
    }
  }
  return obj;
}

}  // namespace

JsonValue settings_to_value(const Settings& settings) {
  return encode<Settings>(settings, kSettingsFields);
}

std::string settings_to_json(const Settings& settings) { return to_json_pretty(settings_to_value(settings)); }

std::string session_to_json(const Session& session) {
  return to_json_pretty(encode<Session>(session, kSessionFields));
}

Result<Settings, std::string> settings_from_json(std::string_view text) {
  return decode<Settings>(text, kSettingsFields, Settings::defaults(), "struct Settings");
}

Result<Session, std::string> session_from_json(std::string_view text) {
  return decode<Session>(text, kSessionFields, Session{}, "struct Session");
}

}  // namespace tavik
