/*
 * Builds server requests in steps that can each refuse a value, and sends a request only when no
 * step refused it. post_request joins address and path and refuses any scheme but http and https,
 * authorized_request adds the Authorization header or refuses, and send_request turns a refusal or
 * a missing reply into Unreachable before passing any reply to check_response.
 */
#include "api/api_request.h"

#include <cctype>

#include "api/reply_check.h"

namespace tavik {

namespace {

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}

// The address comes from the user's settings: only the web's two schemes are spoken.
bool speaks_http(std::string_view url) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (starts_with_nocase(url, scheme) && url.size() > scheme.size()) return true;
  }
  return false;
}

}  // namespace

std::string request_url(std::string_view backend_url, std::string_view path) {
  while (backend_url.ends_with('/')) backend_url.remove_suffix(1);
  std::string url(backend_url);
  url += path;
  return url;
}

ApiRequest post_request(std::string_view backend_url, std::string_view path) {
  ApiRequest r;
  r.http.method = "POST";
  r.http.url = request_url(backend_url, path);
  r.refused = !speaks_http(r.http.url);
  return r;
}

bool is_valid_header_value(std::string_view value) {
  for (unsigned char c : value) {
    if (c == '\t' || (c >= 0x20 && c != 0x7F)) continue;
    return false;
  }
  return true;
}

ApiRequest authorized_request(ApiRequest request, std::string_view header_value) {
  if (!is_valid_header_value(header_value)) {
    request.refused = true;
    return request;
  }
  request.http.headers.push_back({"Authorization", std::string(header_value)});
  return request;
}

Result<std::unique_ptr<HttpReply>, ApiError> send_request(const HttpClient& client, ApiRequest request) {
  if (request.refused) return Err(ApiError::unreachable());
  auto reply = client.send(std::move(request.http));
  if (!reply) return Err(ApiError::unreachable());
  return check_response(std::move(reply).value());
}

}  // namespace tavik
