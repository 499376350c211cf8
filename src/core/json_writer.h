#pragma once
// JSON text in two forms: compact ({"a":1}) and pretty (two-space indent,
// ": " after keys, no line feed after the last bracket). Members keep their
// order. Strings escape only '"', '\\' and characters below U+0020 (as \b,
// \f, \n, \r, \t or \u00xx); everything else is written as UTF-8.

#include <string>
#include <string_view>

#include "core/json_value.h"

namespace tavik {

std::string to_json(const JsonValue& value);
std::string to_json_pretty(const JsonValue& value);
void append_json_string(std::string& out, std::string_view s);

}  // namespace tavik
