#include "api/record_decoding.h"

#include <span>
#include <vector>

#include <fmt/format.h>

#include "core/json_reader.h"

namespace tavik {

namespace {

// The values of a record whose fields are all text, in field order.
Result<std::vector<std::string>, std::string> decode_text_fields(std::string_view body,
                                                                 std::span<const std::string_view> keys) {
  auto doc = parse_json(body);
  if (!doc) return Err(doc.error().describe());
  const JsonValue& v = *doc;
  std::vector<std::string> values(keys.size());
  if (v.is_object()) {
    std::vector<bool> seen(keys.size(), false);
    for (const auto& [key, member] : v.members()) {
      for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] != key) continue;
        if (seen[i]) return Err(fmt::format("duplicate field `{}`", keys[i]));
        if (!member.is_string()) return Err(fmt::format("invalid type: {}, expected a string", member.kind_name()));
        seen[i] = true;
        values[i] = member.as_string();
      }
    }
    for (size_t i = 0; i < keys.size(); ++i) {
      if (!seen[i]) return Err(fmt::format("missing field `{}`", keys[i]));
    }
    return values;
  }
  if (v.is_array()) {
    if (v.items().size() != keys.size()) {
      return Err(fmt::format("invalid length {}, expected {} elements", v.items().size(), keys.size()));
    }
    for (size_t i = 0; i < keys.size(); ++i) {
      const JsonValue& item = v.items()[i];
      if (!item.is_string()) return Err(fmt::format("invalid type: {}, expected a string", item.kind_name()));
      values[i] = item.as_string();
    }
    return values;
  }
  return Err(fmt::format("invalid type: {}, expected a record", v.kind_name()));
}

constexpr std::string_view kSignedInKeys[] = {"token", "email"};
constexpr std::string_view kTranscriptKeys[] = {"text"};

}  // namespace

Result<SignedIn, std::string> decode_signed_in(std::string_view body) {
  auto fields = decode_text_fields(body, kSignedInKeys);
  if (!fields) return Err(std::move(fields).error());
  return SignedIn{std::move(fields->at(0)), std::move(fields->at(1))};
}

Result<Transcript, std::string> decode_transcript(std::string_view body) {
  auto fields = decode_text_fields(body, kTranscriptKeys);
  if (!fields) return Err(std::move(fields).error());
  return Transcript{std::move(fields->at(0))};
}

}  // namespace tavik
