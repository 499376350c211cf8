#include "api/http_client.h"

#include <cstdlib>

#include "core/identity.h"
#include "core/log.h"

namespace tavik {

std::string user_agent() { return "Tavik/" + std::string(kAppVersion); }

HttpClient::HttpClient(std::shared_ptr<HttpTransport> transport, HttpClientOptions options)
    : transport_(std::move(transport)), options_(options), user_agent_(user_agent()) {}

Result<std::unique_ptr<HttpReply>, std::string> HttpClient::send(HttpRequest request) const {
  request.headers.push_back({"User-Agent", user_agent_});
  request.connect_timeout = options_.connect_timeout;
  request.timeout = options_.request_timeout;
  return transport_->send(request);
}

std::shared_ptr<HttpClient> build_http_client(HttpClientOptions options) {
  auto transport = platform::system_http_transport();
  if (!transport) {
    log::error("tavik_lib", "HTTP client: {}", transport.error());
    log::flush();
    std::abort();
  }
  return std::make_shared<HttpClient>(std::move(transport).value(), options);
}

}  // namespace tavik
