#pragma once
// One HTTP exchange at a time, as the program sees the network: a request
// goes out; what comes back is the status and headers of the final reply,
// whose body is read on demand, or a failure that happened before any status
// arrived. A redirect that is not followed (a scheme not spoken, from https
// to http, too many hops, a loop) is itself the final reply. Implementations are shared and
// safe to use from several threads.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tavik {

struct HttpHeader {
  std::string name;
  std::string value;
  bool operator==(const HttpHeader&) const = default;
};

// No real reply of the server comes near this; a hostile or broken one that
// sends more must not grow the process without bound.
inline constexpr size_t kReplyBodyLimit = size_t{4} << 20;

struct HttpRequest {
  std::string method = "GET";
  std::string url;  // absolute; only http and https are spoken, also on redirects
  // Sent as given. A Content-Length header, when present, must equal the body
  // size; the transport adds its own otherwise.
  std::vector<HttpHeader> headers;
  std::string body;  // bytes
  std::chrono::milliseconds connect_timeout{5000};
  // The whole exchange, from sending until the reply body has been read.
  std::chrono::milliseconds timeout{30000};
  // At most this many bytes of the reply body are read; a longer body fails
  // read_body as soon as the limit is passed, and the rest is not read.
  size_t body_limit = kReplyBodyLimit;
};

// The final reply: status and headers have arrived, the body may still be on its way.
class HttpReply {
 public:
  virtual ~HttpReply() = default;
  virtual int status() const = 0;
  virtual const std::vector<HttpHeader>& headers() const = 0;
  // Reads the rest of the body. Fails when the body cannot be read whole,
  // the request's time-out and body limit included. Call at most once.
  virtual Result<std::string, std::string> read_body() = 0;
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // The error (the transport's own words, never shown to the user): the
  // request could not be formed or sent, the connection, TLS or proxy failed,
  // or a time-out ran out before the reply's status and headers arrived.
  virtual Result<std::unique_ptr<HttpReply>, std::string> send(const HttpRequest& request) = 0;
};

}  // namespace tavik
