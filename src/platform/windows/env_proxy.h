#pragma once
// The proxy environment variables as libcurl and other HTTP clients read
// them: http_proxy for http, HTTPS_PROXY for https, ALL_PROXY for both, and
// NO_PROXY for the hosts that go direct. Where none applies the system's
// proxy settings do. (Windows treats the names without regard to case.)

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/windows/url_parts.h"

namespace tavik::platform {

struct EnvProxy {
  bool direct = false;  // NO_PROXY names the host: no proxy at all
  std::string server;   // WinHTTP's form, "host:port"
  std::string user;     // from the proxy address, percent-decoded
  std::string password;
};

using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// Nothing when no variable applies to this address. Fails for a proxy that
// WinHTTP cannot speak (SOCKS, TLS to the proxy) or that does not parse, so
// that a request never goes around the proxy the user named.
Result<std::optional<EnvProxy>, std::string> env_proxy_for(const UrlParts& url, const EnvLookup& env);

// The process environment.
std::optional<std::string> process_env(std::string_view name);

}  // namespace tavik::platform
