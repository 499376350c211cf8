#pragma once
// An absolute web address taken apart as the URL Standard's basic parser
// does, for what the transport sends and for the web-address parser: scheme,
// host, port, and the path and query ready to go on a request line. The host
// of a special scheme is a lower-case ASCII domain (non-ASCII names through
// IdnToAscii), a dotted IPv4 address or a compressed IPv6 address in
// brackets. User name and password are read past and dropped.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tavik::platform {

struct UrlParts {
  std::string scheme;  // lower case
  bool special = false;
  std::string host;
  std::optional<uint16_t> port;          // as named in the address, also when it is the default
  std::optional<uint16_t> default_port;  // of a special scheme
  std::string path;                      // percent-encoded, "/" at least for special schemes
  std::optional<std::string> query;      // percent-encoded, without "?"

  uint16_t effective_port() const { return port ? *port : default_port.value_or(0); }
  // Path and query as they go on the request line.
  std::string target() const { return query ? path + "?" + *query : path; }
  // scheme://host[:port]target, the port only when named and not the default.
  std::string serialize() const;
};

// Fails (with a short text) for anything that is not an absolute address
// with a host.
Result<UrlParts, std::string> parse_url(std::string_view address);

// A reference (a Location header, say) against the address it came from.
Result<UrlParts, std::string> resolve_url(const UrlParts& base, std::string_view reference);

}  // namespace tavik::platform
