/*
 * Decodes named command arguments on request. member finds the key and rejects a bytes payload,
 * arguments that are not an object and a missing key. Each typed getter then checks the JSON kind
 * and wraps any mismatch, through wrong_type and invalid, into the single rejection sentence.
 */
#include "commands/command_args.h"

#include <fmt/format.h>

namespace tavik {

std::string CommandArgs::invalid(std::string_view key, std::string_view reason) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason);
}

std::string CommandArgs::wrong_type(std::string_view key, const JsonValue& found, std::string_view expected) const {
  // For example, a number given as "email" to sign_in yields "invalid args `email` for command
  // `sign_in`: invalid type: " followed by the found value's kind name and ", expected a string".
  return invalid(key, fmt::format("invalid type: {}, expected {}", found.kind_name(), expected));
}

Result<const JsonValue*, std::string> CommandArgs::member(std::string_view key) const {
  // Checked first: with a bytes payload every key fails before the arguments are looked at.
  if (bytes_payload_) {
    return Err(invalid(key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                        command_, key)));
  }
  if (!args_.is_object()) {
    return Err(
        invalid(key, fmt::format("command {} has an argument with no name with a non-optional value", command_)));
  }
  const JsonValue* v = args_.find(key);
  if (!v) return Err(invalid(key, fmt::format("command {} missing required key {}", command_, key)));
  return v;
}

Result<std::string, std::string> CommandArgs::string(std::string_view key) const {
  auto m = member(key);
  if (!m) return Err(std::move(m).error());
  if (!(*m)->is_string()) return Err(wrong_type(key, **m, "a string"));
  return (*m)->as_string();
}

Result<bool, std::string> CommandArgs::boolean(std::string_view key) const {
  auto m = member(key);
  if (!m) return Err(std::move(m).error());
  if (!(*m)->is_bool()) return Err(wrong_type(key, **m, "a boolean"));
  return (*m)->as_bool();
}

Result<uint64_t, std::string> CommandArgs::unsigned_integer(std::string_view key) const {
  auto m = member(key);
  if (!m) return Err(std::move(m).error());
  auto n = (*m)->as_int64();
  // A value that as_int64 cannot read and a negative one such as -1 are both reported as the wrong
  // type.
  if (!n || *n < 0) return Err(wrong_type(key, **m, "an unsigned integer"));
  return static_cast<uint64_t>(*n);
}

Result<JsonValue, std::string> CommandArgs::value(std::string_view key) const {
  auto m = member(key);
  if (!m) return Err(std::move(m).error());
  return **m;
}

}  // namespace tavik
