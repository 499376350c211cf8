#pragma once
// Records as strict JSON: a table of fields (text or boolean members) read
// from an object (members in any order, unknown ones skipped, a doubled or
// missing required member a fault) or from an array of the values in field
// order, and written as an object in field order. Fault descriptions name
// value kinds, never the values, since records carry secrets.

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json_reader.h"
#include "core/result.h"

namespace tavik {

// One field of a record: its key, and where its value lives.
template <class R>
struct RecordField {
  std::string_view key;
  std::variant<std::string R::*, bool R::*> member;
  bool required;
};

// An object that has members but none of the record's fields: a record
// (members are optional, unknown ones skipped), or a fault, for files whose
// name another program's JSON may take (a package.json behind a link).
enum class NoKnownMember { Record, Fault };

namespace json_record_detail {

inline std::string at(const TextPos& pos) { return fmt::format(" at line {} column {}", pos.line, pos.column); }

// The value's kind only: a string read from the file never reaches a message.
inline std::string invalid_type(const JsonValue& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", v.kind_name(), expected) + at(v.start);
}

template <class R>
Result<void, std::string> assign(R& record, const RecordField<R>& field, const JsonValue& v) {
  if (auto* text = std::get_if<std::string R::*>(&field.member)) {
    if (!v.is_string()) return Err(json_record_detail::invalid_type(v, "a string"));
    record.*(*text) = v.as_string();
  } else {
    if (!v.is_bool()) return Err(json_record_detail::invalid_type(v, "a boolean"));
    record.*(std::get<bool R::*>(field.member)) = v.as_bool();
  }
  return {};
}

}  // namespace json_record_detail

template <class R>
Result<R, std::string> decode_record(std::string_view text, std::span<const RecordField<R>> fields, R record,
                                     std::string_view name, NoKnownMember no_known = NoKnownMember::Record) {
  auto doc = parse_json(text);
  if (!doc) return Err(doc.error().describe());
  const JsonValue& v = *doc;
  if (v.is_object()) {
    std::vector<bool> seen(fields.size(), false);
    for (const auto& [key, value] : v.members()) {
      for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].key != key) continue;
        if (seen[i]) return Err(fmt::format("duplicate field `{}`", key) + json_record_detail::at(value.start));
        seen[i] = true;
        if (auto r = json_record_detail::assign(record, fields[i], value); !r) return Err(r.error());
      }
    }
    bool known = std::find(seen.begin(), seen.end(), true) != seen.end();
    if (!known && !v.members().empty() && no_known == NoKnownMember::Fault) {
      return Err(fmt::format("no field of {} among the object's members", name) + json_record_detail::at(v.start));
    }
    for (size_t i = 0; i < fields.size(); ++i) {
      if (!seen[i] && fields[i].required)
        return Err(fmt::format("missing field `{}`", fields[i].key) + json_record_detail::at(v.end));
    }
    return record;
  }
  if (v.is_array()) {
    const auto& items = v.items();
    size_t required = 0;
    for (const auto& f : fields) required += f.required ? 1 : 0;
    if (items.size() > fields.size()) {
      return Err(fmt::format("invalid length {}, expected fewer elements in array", items.size()) +
                 json_record_detail::at(v.end));
    }
    for (size_t i = 0; i < items.size(); ++i) {
      if (auto r = json_record_detail::assign(record, fields[i], items[i]); !r) return Err(r.error());
    }
    if (items.size() < required) {
      return Err(fmt::format("invalid length {}, expected {} with {} elements", items.size(), name, required) +
                 json_record_detail::at(v.end));
    }
    return record;
  }
  return Err(json_record_detail::invalid_type(v, name));
}

template <class R>
JsonValue encode_record(const R& record, std::span<const RecordField<R>> fields) {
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

}  // namespace tavik
