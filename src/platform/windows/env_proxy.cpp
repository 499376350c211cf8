/*
 * Works out the proxy for an HTTP request from the proxy environment variables. env_proxy_for
 * picks the scheme's variable or all_proxy, lets no_proxy turn the answer into a direct
 * connection, then parses the proxy address and takes the credentials from its user part.
 * process_env is a lookup that reads the process environment.
 */
#include "platform/windows/env_proxy.h"

#include <windows.h>

#include <fmt/format.h>

#include "platform/windows/wide.h"

namespace tavik::platform {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A value of only spaces or tabs counts as unset, so a blank https_proxy falls through to
// all_proxy instead of failing to parse.
std::optional<std::string> non_empty(const EnvLookup& env, std::string_view name) {
  auto v = env(name);
  if (v && trim(*v).empty()) return std::nullopt;
  return v;
}

// NO_PROXY: "*", or names and domains separated by commas; "example.com"
// and ".example.com" both cover example.com and every name under it.
bool excluded(std::string_view host, std::string_view list) {
  if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
  std::string h = lower(host);
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view entry = trim(list.substr(0, comma));
    list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
    if (entry == "*") return true;
    if (entry.size() > 2 && entry.front() == '[' && entry.back() == ']') entry = entry.substr(1, entry.size() - 2);
    while (entry.starts_with('.')) entry.remove_prefix(1);
    if (entry.empty()) continue;
    std::string e = lower(entry);
    // Only whole labels match. Host "api.example.com" with entry ".Example.com" (lowered and
    // stripped to "example.com") is excluded, since the character before the suffix is '.'.
    // "badexample.com" is not.
    if (h == e || (h.size() > e.size() && h.ends_with(e) && h[h.size() - e.size() - 1] == '.')) return true;
  }
  return false;
}

std::string percent_decoded(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    auto hex = [](char c) {
      return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    // A '%' without two hex digits after it is kept as it stands; "p%40ss" becomes "p@ss".
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

Result<std::optional<EnvProxy>, std::string> env_proxy_for(const UrlParts& url, const EnvLookup& env) {
  // Any scheme but https reads http_proxy.
  std::optional<std::string> value =
      url.scheme == "https" ? non_empty(env, "https_proxy") : non_empty(env, "http_proxy");
  if (!value) value = non_empty(env, "all_proxy");
  // With no variable set, an empty optional means no proxy at all. This differs from the EnvProxy
  // marked direct, which a no_proxy match gives.
  if (!value) return std::optional<EnvProxy>();
  if (auto list = non_empty(env, "no_proxy"); list && excluded(url.host, *list)) {
    EnvProxy direct;
    direct.direct = true;
    return std::optional<EnvProxy>(std::move(direct));
  }
  std::string text(trim(*value));
  // A bare "host:port" is an http proxy.
  if (text.find("://") == std::string::npos) text = "http://" + text;
  auto proxy = parse_url(text);
  if (!proxy) return Err(fmt::format("the proxy address {} is not valid: {}", *value, proxy.error()));
  if (proxy->scheme != "http") return Err(fmt::format("the proxy scheme {} is not supported", proxy->scheme));
  EnvProxy out;
  // libcurl's default proxy port.
  out.server = fmt::format("{}:{}", proxy->host, proxy->port.value_or(1080));
  // parse_url drops the user part; read it from the text itself.
  std::string_view rest = std::string_view(text).substr(text.find("://") + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // The last '@' ends the user part, so an unencoded '@' in the password stays in it. The first
  // ':' splits user from password, so a password may hold colons.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    size_t colon = userinfo.find(':');
    out.user = percent_decoded(userinfo.substr(0, colon));
    if (colon != std::string_view::npos) out.password = percent_decoded(userinfo.substr(colon + 1));
  }
  return std::optional<EnvProxy>(std::move(out));
}

std::optional<std::string> process_env(std::string_view name) {
  std::wstring wide = to_wide(name);
  DWORD n = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring value(n, L'\0');
  // The first call gives the size with the terminating NUL; this one returns the count without it,
  // so the resize drops the NUL. A zero from the first call reads as unset.
  n = GetEnvironmentVariableW(wide.c_str(), value.data(), n);
  value.resize(n);
  return to_utf8(value);
}

}  // namespace tavik::platform
