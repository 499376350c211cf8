/*
 * Serialises a JsonValue tree recursively into one string, compact or indented; append_json_string
 * quotes both keys and string values, and numbers are copied from their stored lexeme.
 */
#include "core/json_writer.h"

namespace tavik {

void append_json_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

namespace {

// A negative indent means compact: newline() writes nothing and ':' gets no space. Each item is
// preceded by its comma and then a line break one level deeper, so commas end lines.
void write(std::string& out, const JsonValue& v, int indent, int level) {
  auto newline = [&](int lvl) {
    if (indent < 0) return;
    out += '\n';
    out.append(static_cast<size_t>(indent * lvl), ' ');
  };
  switch (v.kind()) {
    case JsonValue::Kind::Null: out += "null"; break;
    case JsonValue::Kind::Bool: out += v.as_bool() ? "true" : "false"; break;
    case JsonValue::Kind::Number: out += v.number_text(); break;
    case JsonValue::Kind::String: append_json_string(out, v.as_string()); break;
    case JsonValue::Kind::Array: {
      out += '[';
      bool first = true;
      for (const auto& item : v.items()) {
        if (!first) out += ',';
        first = false;
        newline(level + 1);
        write(out, item, indent, level + 1);
      }
      // An empty container stays as [] or {}; a non-empty one closes on its own line at the
      // parent's indent, so [1] pretty is "[\n  1\n]".
      if (!v.items().empty()) newline(level);
      out += ']';
      break;
    }
    case JsonValue::Kind::Object: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : v.members()) {
        if (!first) out += ',';
        first = false;
        newline(level + 1);
        append_json_string(out, key);
        out += indent < 0 ? ":" : ": ";
        write(out, item, indent, level + 1);
      }
      if (!v.members().empty()) newline(level);
      out += '}';
      break;
    }
  }
}

}  // namespace

std::string to_json(const JsonValue& value) {
  std::string out;
  write(out, value, -1, 0);
  return out;
}

std::string to_json_pretty(const JsonValue& value) {
  std::string out;
  write(out, value, 2, 0);
  return out;
}

}  // namespace tavik
