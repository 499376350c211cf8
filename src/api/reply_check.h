#pragma once
// How a reply of the Tavik server becomes success or an ApiError.

#include <memory>
#include <optional>
#include <string>

#include "core/api_error.h"
#include "core/json_value.h"
#include "platform/http_transport.h"

namespace tavik {

inline constexpr std::string_view kRejectedText = "The request was rejected.";

// 2xx: the reply, unread. 400: Message with the body's error text (the body
// is read); 401, 403: Unauthorized; 429, 503: Busy; any other: Server.
Result<std::unique_ptr<HttpReply>, ApiError> check_response(std::unique_ptr<HttpReply> reply);

// The first text in the value, depth first: a string itself; in an array the
// elements in order; in an object "detail" first, then every member in
// byte-wise order of the keys. Nothing for null, numbers and booleans.
std::optional<std::string> error_message(const JsonValue& value);

}  // namespace tavik
