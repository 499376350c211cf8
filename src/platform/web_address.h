#pragma once
// Reading an absolute web address as the URL Standard does: its scheme, host
// and port.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tavik::platform {

struct WebAddress {
  std::string scheme;                    // lower case, without "://"
  std::string host;                      // a domain in lower-case ASCII, dotted IPv4, or IPv6 in brackets
  std::optional<uint16_t> port;          // only when the address names one
  std::optional<uint16_t> default_port;  // of the scheme: 80 for http, 443 for https
};

// Fails (with the parser's text) for anything that is not an absolute address.
Result<WebAddress, std::string> parse_web_address(std::string_view address);

}  // namespace tavik::platform
