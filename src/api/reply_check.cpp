#include "api/reply_check.h"

#include <map>

#include "core/json_reader.h"

namespace tavik {

Result<std::unique_ptr<HttpReply>, ApiError> check_response(std::unique_ptr<HttpReply> reply) {
  int status = reply->status();
  if (status >= 200 && status <= 299) return reply;
  switch (status) {
    case 400: {
      std::optional<std::string> text;
      if (auto body = reply->read_body()) {
        // The reader's nesting limit keeps a hostile body from exhausting the stack.
        if (auto doc = parse_json(*body)) text = error_message(*doc);
      }
      return Err(ApiError::message(text.value_or(std::string(kRejectedText))));
    }
    case 401:
    case 403: return Err(ApiError::unauthorized());
    case 429:
    case 503: return Err(ApiError::busy());
    default: return Err(ApiError::server());
  }
}

std::optional<std::string> error_message(const JsonValue& value) {
  switch (value.kind()) {
    case JsonValue::Kind::String: return value.as_string();
    case JsonValue::Kind::Array:
      for (const auto& item : value.items()) {
        if (auto text = error_message(item)) return text;
      }
      return std::nullopt;
    case JsonValue::Kind::Object: {
      // A key given twice counts once, with its last value; string_view
      // compares bytes as unsigned, so the order is the UTF-8 byte order.
      std::map<std::string_view, const JsonValue*> by_key;
      for (const auto& [key, member] : value.members()) by_key[key] = &member;
      auto detail = by_key.find("detail");
      if (detail != by_key.end()) {
        if (auto text = error_message(*detail->second)) return text;
        // Found nothing; looking again in the ordered pass would find nothing
        // either, and nested "detail" chains would cost twice per level.
        by_key.erase(detail);
      }
      for (const auto& [key, member] : by_key) {
        if (auto text = error_message(*member)) return text;
      }
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

}  // namespace tavik
