#pragma once
// The HTTP transport over libcurl (Debian's, with OpenSSL for TLS, since
// AWS-LC is not packaged in Debian 12): server certificates checked against
// the system's trust store, HTTP/2 by ALPN where offered, proxies from the
// environment, redirects followed (never from https to http), only http and
// https spoken. Connections are kept per pooled handle and reused by the next
// request that takes that handle.

#include <memory>

#include "platform/http_transport.h"

namespace tavik::platform {

class CurlTransport : public HttpTransport {
 public:
  // `trusted_certificates`: a PEM file whose certificates are trusted in place
  // of the system's store (a test's own authority); empty for the system's.
  static Result<std::shared_ptr<CurlTransport>, std::string> create(std::string trusted_certificates = {});
  ~CurlTransport() override;

  Result<std::unique_ptr<HttpReply>, std::string> send(const HttpRequest& request) override;

  struct Pool;  // idle handles and what they share; outlives every reply

 private:
  explicit CurlTransport(std::shared_ptr<Pool> pool);
  std::shared_ptr<Pool> pool_;
};

}  // namespace tavik::platform
