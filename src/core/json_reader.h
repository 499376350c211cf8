#pragma once
// A strict JSON reader: RFC 8259 text, whitespace limited to space, tab, line
// feed and carriage return (so no byte-order mark), nothing but whitespace
// after the value, and a nesting limit counted with the outermost level.

#include <string>
#include <string_view>

#include "core/json_value.h"
#include "core/result.h"

namespace tavik {

inline constexpr int kJsonMaxDepth = 128;

struct JsonError {
  std::string message;
  TextPos pos;
  // "{message} at line {line} column {column}"
  std::string describe() const;
};

// Nesting of max_depth or more levels of arrays and objects is an error.
Result<JsonValue, JsonError> parse_json(std::string_view text, int max_depth = kJsonMaxDepth);

}  // namespace tavik
