/*
 * Forms and sends the three server requests: each builds an ApiRequest, adds headers and a body,
 * and sends it with send_request; sign-in and transcription then read and strictly decode the
 * reply body. A successful reply whose body cannot be read or decoded becomes Server, while
 * refusals and transport or status failures pass through as send_request reports them.
 */
#include "api/server_api.h"

#include "api/api_request.h"
#include "api/multipart.h"
#include "api/record_decoding.h"
#include "core/json_writer.h"

namespace tavik {

namespace {

std::string token_header(std::string_view token) { return "Token " + std::string(token); }

}  // namespace

std::string sign_in_body(std::string_view email, std::string_view password) {
  JsonValue body = JsonValue::object();
  body.push("client", JsonValue::string("desktop"));
  body.push("email", JsonValue::string(std::string(email)));
  body.push("password", JsonValue::string(std::string(password)));
  // Members are written in push order, which gives the documented order.
  return to_json(body);
}

Result<SignedIn, ApiError> request_sign_in(const HttpClient& client, std::string_view backend_url,
                                           std::string_view email, std::string_view password) {
  // Sign-in carries no Authorization header; a refused address comes back from send_request as
  // Unreachable.
  ApiRequest request = post_request(backend_url, kSignInPath);
  request.http.headers.push_back({"Content-Type", "application/json"});
  request.http.body = sign_in_body(email, password);
  auto reply = send_request(client, std::move(request));
  if (!reply) return Err(std::move(reply).error());
  auto body = (*reply)->read_body();
  if (!body) return Err(ApiError::server());
  auto signed_in = decode_signed_in(*body);
  if (!signed_in) return Err(ApiError::server());
  return std::move(signed_in).value();
}

Result<void, ApiError> request_sign_out(const HttpClient& client, std::string_view backend_url,
                                        std::string_view token) {
  // A refused token or address surfaces here as Unreachable; any 2xx status counts as success.
  auto reply = send_request(client, authorized_request(post_request(backend_url, kSignOutPath), token_header(token)));
  if (!reply) return Err(std::move(reply).error());
  return {};
}

Result<std::string, ApiError> transcribe(const HttpClient& client, std::string_view backend_url, std::string_view token,
                                         std::vector<uint8_t> wav, std::string_view language) {
  // The token is checked before the body is formed.
  ApiRequest request = authorized_request(post_request(backend_url, kTranscribePath), token_header(token));
  // Returning here skips copying the clip into a multipart body for a request that would never be
  // sent.
  if (request.refused) return Err(ApiError::unreachable());
  std::string boundary = random_boundary();
  request.http.body = multipart_body(boundary, wav, language);
  // Swapping with an empty vector frees the storage itself, which clear() would keep, so only one
  // copy of the clip is held during the upload.
  std::vector<uint8_t>().swap(wav);  // the clip now lives in the body
  request.http.headers.push_back({"Content-Type", "multipart/form-data; boundary=" + boundary});
  // The length is that of the finished body, so this must follow multipart_body.
  request.http.headers.push_back({"Content-Length", std::to_string(request.http.body.size())});
  auto reply = send_request(client, std::move(request));
  if (!reply) return Err(std::move(reply).error());
  auto body = (*reply)->read_body();
  if (!body) return Err(ApiError::server());
  auto transcript = decode_transcript(*body);
  if (!transcript) return Err(ApiError::server());
  return std::move(transcript->text);
}

}  // namespace tavik
