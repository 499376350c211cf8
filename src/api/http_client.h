#pragma once
// The one HTTP client of the program: a transport plus the settings that
// every request carries (User-Agent and time-outs). Shared by reference and
// used from several threads at once.

#include <chrono>
#include <memory>
#include <string>

#include "platform/http_transport.h"

namespace tavik {

struct HttpClientOptions {
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(5);
  // The whole request, from sending until the reply body has been read.
  std::chrono::milliseconds request_timeout = std::chrono::seconds(30);
};

// "Tavik/0.1.0"
std::string user_agent();

class HttpClient {
 public:
  explicit HttpClient(std::shared_ptr<HttpTransport> transport, HttpClientOptions options = {});

  // Adds the User-Agent and the time-outs; the error means no status came back.
  Result<std::unique_ptr<HttpReply>, std::string> send(HttpRequest request) const;

  const HttpClientOptions& options() const { return options_; }

 private:
  std::shared_ptr<HttpTransport> transport_;
  HttpClientOptions options_;
  std::string user_agent_;
};

// The client over this system's transport. When it cannot be built the
// program stops with the message "HTTP client".
std::shared_ptr<HttpClient> build_http_client(HttpClientOptions options = {});
// The same over a transport that was made, or failed to be made, elsewhere.
std::shared_ptr<HttpClient> build_http_client(Result<std::shared_ptr<HttpTransport>, std::string> transport,
                                              HttpClientOptions options);

}  // namespace tavik
