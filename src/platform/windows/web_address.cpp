/*
 * Parses the address with parse_url and copies its scheme, host, port and default port into a
 * WebAddress, passing a parse error through unchanged.
 */
#include "platform/web_address.h"

#include "platform/windows/url_parts.h"

namespace tavik::platform {

Result<WebAddress, std::string> parse_web_address(std::string_view address) {
  auto url = parse_url(address);
  if (!url) return Err(std::move(url).error());
  return WebAddress{.scheme = url->scheme, .host = url->host, .port = url->port, .default_port = url->default_port};
}

}  // namespace tavik::platform
