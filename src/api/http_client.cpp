/*
 * Wraps a transport so each request gets the program's User-Agent and the configured time-outs,
 * which replace any the caller set; build_http_client stops the program when the transport could
 * not be made.
 */
#include "api/http_client.h"

#include "core/fatal.h"
#include "core/identity.h"
#include "platform/system.h"

namespace tavik {

std::string user_agent() { return "Tavik/" + std::string(kAppVersion); }

HttpClient::HttpClient(std::shared_ptr<HttpTransport> transport, HttpClientOptions options)
    : transport_(std::move(transport)), options_(options), user_agent_(user_agent()) {}

Result<std::unique_ptr<HttpReply>, std::string> HttpClient::send(HttpRequest request) const {
  // Appended, not replaced: a User-Agent already in the request stays, followed by this one.
  request.headers.push_back({"User-Agent", user_agent_});
  request.connect_timeout = options_.connect_timeout;
  request.timeout = options_.request_timeout;
  return transport_->send(request);
}

std::shared_ptr<HttpClient> build_http_client(HttpClientOptions options) {
  return build_http_client(platform::create_http_transport(), options);
}

std::shared_ptr<HttpClient> build_http_client(Result<std::shared_ptr<HttpTransport>, std::string> transport,
                                              HttpClientOptions options) {
  // The stop message carries the transport's own error text after "HTTP client: ".
  if (!transport) stop_program("HTTP client: " + transport.error());
  return std::make_shared<HttpClient>(std::move(transport).value(), options);
}

}  // namespace tavik
