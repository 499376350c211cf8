#pragma once
// The page bridge's wire format: the bridge script posts each invocation as
// one JSON text, {"cmd": name, "args": value} or, for raw bytes,
// {"cmd": name, "bytes": [0..255, ...]}. Decoding it is plain logic, kept
// apart from the web view's signal handler. Any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_value.h"
#include "core/result.h"

namespace tavik::platform {

inline constexpr std::string_view kUnreadableBridgeMessage = "the page sent a message the bridge does not understand";

struct BridgeCall {
  std::string command;
  JsonValue args;                             // an empty object when the page sent none
  std::optional<std::vector<uint8_t>> bytes;  // set, and args left null, when the page sent raw bytes
};

// text: the message when the page posted a string, nothing otherwise. The
// error is the refusal the page's promise is rejected with.
Result<BridgeCall, std::string> decode_bridge_message(const std::optional<std::string_view>& text);

}  // namespace tavik::platform
