/*
 * Turns one message the page posted into a BridgeCall. The text must parse as a JSON object with a
 * string "cmd". A "bytes" array takes precedence over "args"; a "bytes" member that is not an
 * array is ignored. A message with neither gets an empty object as args.
 */
#include "platform/page_bridge/bridge_message.h"

#include "core/json_reader.h"

namespace tavik::platform {

Result<BridgeCall, std::string> decode_bridge_message(const std::optional<std::string_view>& text) {
  if (!text) return Err(std::string(kUnreadableBridgeMessage));
  auto parsed = parse_json(*text);
  const JsonValue* cmd = parsed && parsed->is_object() ? parsed->find("cmd") : nullptr;
  if (!cmd || !cmd->is_string()) return Err(std::string(kUnreadableBridgeMessage));

  BridgeCall call;
  call.command = cmd->as_string();
  if (const JsonValue* bytes = parsed->find("bytes"); bytes && bytes->is_array()) {
    std::vector<uint8_t> raw;
    // An element with no int64 value becomes 0, and the cast keeps only the low eight bits, so 256
    // arrives as 0 and -1 as 255.
    for (const auto& b : bytes->items()) raw.push_back(static_cast<uint8_t>(b.as_int64().value_or(0)));
    call.bytes = std::move(raw);
  } else if (const JsonValue* args = parsed->find("args")) {
    call.args = *args;
  } else {
    call.args = JsonValue::object();
  }
  return call;
}

}  // namespace tavik::platform
