#pragma once
// A request to the Tavik server while it is being formed, and its sending.

#include <memory>
#include <string>
#include <string_view>

#include "api/http_client.h"
#include "core/api_error.h"

namespace tavik {

// The base address with every trailing "/" removed, followed by the path.
std::string request_url(std::string_view backend_url, std::string_view path);

struct ApiRequest {
  HttpRequest http;
  // Set when a step refused a value; such a request is never sent and
  // sending it gives Unreachable.
  bool refused = false;
};

// A POST to the server's path, refused when the address does not speak http or https.
ApiRequest post_request(std::string_view backend_url, std::string_view path);

// Tab and the bytes 0x20-0x7E and 0x80-0xFF: the bytes a header value may hold.
bool is_valid_header_value(std::string_view value);

// Sets "Authorization" to the value, or refuses the request when the value
// holds any other byte (a line feed in a corrupted token, for example).
ApiRequest authorized_request(ApiRequest request, std::string_view header_value);

// Sends the request with the client: Unreachable when it was refused or no
// status came back; otherwise check_response of the reply.
Result<std::unique_ptr<HttpReply>, ApiError> send_request(const HttpClient& client, ApiRequest request);

}  // namespace tavik
