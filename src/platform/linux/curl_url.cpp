#include <curl/curl.h>
#include <glib.h>

#include <memory>

#include "platform/linux/owners.h"
#include "platform/web_address.h"

namespace tavik::platform {

namespace {

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(url, which, &raw, flags) != CURLUE_OK) return std::nullopt;
  CurlText owned(raw);
  return std::string(raw);
}

std::optional<uint16_t> port_number(const std::optional<std::string>& text) {
  if (!text || text->empty() || text->size() > 5) return std::nullopt;
  unsigned long n = std::stoul(*text);
  if (n > 65535) return std::nullopt;
  return static_cast<uint16_t>(n);
}

// The special schemes of the URL Standard and their default ports.
std::optional<uint16_t> special_scheme_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::string ascii_lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

}  // namespace

Result<WebAddress, std::string> parse_web_address(std::string_view address) {
  CurlUrl url(curl_url());
  if (!url) return Err(std::string("out of memory"));
  std::string text(address);
  // Only absolute addresses: no scheme guessing, no default scheme.
  CURLUcode set = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (set != CURLUE_OK) return Err(std::string(curl_url_strerror(set)));
  WebAddress out;
  auto scheme = part(url.get(), CURLUPART_SCHEME);
  auto host = part(url.get(), CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return Err(std::string("no host"));
  out.scheme = ascii_lower(*scheme);
  // This libcurl's own IDN conversion fails and leaks; GLib's follows the
  // same IDNA rules and gives the lower-case ASCII form.
  GChars ascii(g_hostname_to_ascii(host->c_str()));
  if (!ascii) return Err(std::string("the host name is not valid"));
  out.host = ascii_lower(ascii.get());
  auto named = part(url.get(), CURLUPART_PORT);
  if (named) {
    out.port = port_number(named);
    if (!out.port) return Err(std::string("bad port"));
  }
  out.default_port = special_scheme_port(out.scheme);
  return out;
}

}  // namespace tavik::platform
