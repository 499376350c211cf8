/*
 * Builds JsonValue nodes and reads numbers back from the lexeme in text_, which strings also use
 * for their content; each factory sets kind_ and the one payload its kind uses.
 */
#include "core/json_value.h"

#include <charconv>
#include <cstdlib>

#include <fmt/format.h>

namespace tavik {

JsonValue JsonValue::boolean(bool b) {
  JsonValue v;
  v.kind_ = Kind::Bool;
  v.bool_ = b;
  return v;
}

JsonValue JsonValue::string(std::string s) {
  JsonValue v;
  v.kind_ = Kind::String;
  v.text_ = std::move(s);
  return v;
}

JsonValue JsonValue::number_lexeme(std::string lexeme) {
  JsonValue v;
  v.kind_ = Kind::Number;
  v.text_ = std::move(lexeme);
  return v;
}

JsonValue JsonValue::number(double d) {
  // fmt's "{}" is the shortest text that reads back to the same double.
  std::string s = fmt::format("{}", d);
  // 3.0 formats as "3", which would read back as an integer, so ".0" is appended; text with a '.',
  // an exponent or any other character is left as fmt wrote it.
  if (s.find_first_of(".eE") == std::string::npos && s.find_first_not_of("-0123456789") == std::string::npos) {
    s += ".0";
  }
  return number_lexeme(std::move(s));
}

JsonValue JsonValue::integer(int64_t i) { return number_lexeme(std::to_string(i)); }

JsonValue JsonValue::array(std::vector<JsonValue> items) {
  JsonValue v;
  v.kind_ = Kind::Array;
  v.items_ = std::move(items);
  return v;
}

JsonValue JsonValue::object(std::vector<Member> members) {
  JsonValue v;
  v.kind_ = Kind::Object;
  v.members_ = std::move(members);
  return v;
}

// So "100" is an integer, but "1e2" and "1.0" are not.
bool JsonValue::is_integer() const { return kind_ == Kind::Number && text_.find_first_of(".eE") == std::string::npos; }

double JsonValue::as_double() const { return std::strtod(text_.c_str(), nullptr); }

std::optional<int64_t> JsonValue::as_int64() const {
  if (!is_integer()) return std::nullopt;
  int64_t out = 0;
  // from_chars must consume the whole lexeme; a value outside int64_t, such as
  // "9223372036854775808", fails as out of range and gives nullopt.
  auto [ptr, ec] = std::from_chars(text_.data(), text_.data() + text_.size(), out);
  if (ec != std::errc() || ptr != text_.data() + text_.size()) return std::nullopt;
  return out;
}

const JsonValue* JsonValue::find(std::string_view key) const {
  for (const auto& [k, v] : members_) {
    if (k == key) return &v;
  }
  return nullptr;
}

JsonValue& JsonValue::push(std::string key, JsonValue value) {
  members_.emplace_back(std::move(key), std::move(value));
  // The reference points into members_ and becomes invalid when a later push reallocates.
  return members_.back().second;
}

std::string_view JsonValue::kind_name() const {
  switch (kind_) {
    case Kind::Null: return "null";
    case Kind::Bool: return "boolean";
    case Kind::Number: return is_integer() ? "integer" : "floating point";
    case Kind::String: return "string";
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "value";
}

}  // namespace tavik
