#pragma once
// A parsed JSON document that keeps what a strict record reader needs:
// members in file order (duplicates kept), number lexemes as written, and
// where each value stands in the text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavik {

struct TextPos {
  int line = 1;
  int column = 0;
};

class JsonValue {
 public:
  enum class Kind { Null, Bool, Number, String, Array, Object };
  using Member = std::pair<std::string, JsonValue>;

  JsonValue() = default;
  static JsonValue null() { return JsonValue(); }
  static JsonValue boolean(bool b);
  static JsonValue string(std::string s);
  // A number as its JSON lexeme ("12", "-0.5e3").
  static JsonValue number_lexeme(std::string lexeme);
  static JsonValue number(double d);
  static JsonValue integer(int64_t i);
  static JsonValue array(std::vector<JsonValue> items = {});
  static JsonValue object(std::vector<Member> members = {});

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }
  bool is_bool() const { return kind_ == Kind::Bool; }
  bool is_number() const { return kind_ == Kind::Number; }
  bool is_string() const { return kind_ == Kind::String; }
  bool is_array() const { return kind_ == Kind::Array; }
  bool is_object() const { return kind_ == Kind::Object; }
  // A number written without fraction or exponent.
  bool is_integer() const;

  bool as_bool() const { return bool_; }
  const std::string& as_string() const { return text_; }
  const std::string& number_text() const { return text_; }
  double as_double() const;
  std::optional<int64_t> as_int64() const;
  const std::vector<JsonValue>& items() const { return items_; }
  const std::vector<Member>& members() const { return members_; }
  std::vector<JsonValue>& items() { return items_; }
  std::vector<Member>& members() { return members_; }

  // The first member with this key, or null.
  const JsonValue* find(std::string_view key) const;
  JsonValue& push(std::string key, JsonValue value);

  // The kind as an error text names it: "string", "integer", "map", ...
  std::string_view kind_name() const;

  TextPos start;  // where the value begins in the parsed text
  TextPos end;    // where it ends (the closing bracket of a container)

 private:
  Kind kind_ = Kind::Null;
  bool bool_ = false;
  std::string text_;
  std::vector<JsonValue> items_;
  std::vector<Member> members_;
};

}  // namespace tavik
