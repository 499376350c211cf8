#pragma once
// The named arguments of one invocation, decoded on demand. Each failure is
// the whole rejection text: "invalid args `{key}` for command `{command}`: {reason}".

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json_value.h"
#include "core/result.h"

namespace tavik {

class CommandArgs {
 public:
  CommandArgs(std::string_view command, const JsonValue& args, bool bytes_payload = false)
      : command_(command), args_(args), bytes_payload_(bytes_payload) {}

  Result<std::string, std::string> string(std::string_view key) const;
  Result<bool, std::string> boolean(std::string_view key) const;
  Result<uint64_t, std::string> unsigned_integer(std::string_view key) const;
  // Any JSON value.
  Result<JsonValue, std::string> value(std::string_view key) const;

 private:
  Result<const JsonValue*, std::string> member(std::string_view key) const;
  std::string invalid(std::string_view key, std::string_view reason) const;
  std::string wrong_type(std::string_view key, const JsonValue& found, std::string_view expected) const;

  std::string_view command_;
  const JsonValue& args_;
  bool bytes_payload_;
};

}  // namespace tavik
