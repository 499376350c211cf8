#include "commands/input_rules.h"

#include <array>

#include "core/utf8.h"
#include "engine/transcript_text.h"

namespace tavik {

namespace {

constexpr std::array<std::string_view, 3> kLocalAddresses = {"http://localhost", "http://127.0.0.1", "http://[::1]"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// What may follow a local host: nothing, a path, or a port (then nothing or a path).
bool is_local_rest(std::string_view rest) {
  if (rest.empty() || rest.front() == '/') return true;
  if (rest.front() != ':') return false;
  size_t i = 1;
  while (i < rest.size() && is_digit(rest[i])) ++i;
  if (i == 1) return false;
  return i == rest.size() || rest[i] == '/';
}

// A NUL would cut the address short wherever it becomes a C string, a line
// feed would end a request line: no control character has a place in it.
bool holds_control_character(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t len = 0;
    if (is_control_character(decode_utf8(s, i, &len))) return true;
    i += len;
  }
  return false;
}

bool is_local_address(std::string_view address) {
  for (std::string_view local : kLocalAddresses) {
    if (address.starts_with(local) && is_local_rest(address.substr(local.size()))) return true;
  }
  return false;
}

}  // namespace

Result<std::string, std::string> normalize_backend_url(std::string_view address) {
  std::string_view s = trim_white_space(address);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  constexpr std::string_view kHttps = "https://";
  if (holds_control_character(s)) return Err(std::string(kServerAddressText));
  if ((s.starts_with(kHttps) && s.size() > kHttps.size()) || is_local_address(s)) return std::string(s);
  return Err(std::string(kServerAddressText));
}

Result<std::string, std::string> normalize_language(std::string_view language) {
  std::string_view trimmed = trim_white_space(language);
  std::string out;
  size_t i = 0;
  while (i < trimmed.size()) {
    size_t len = 0;
    char32_t c = decode_utf8(trimmed, i, &len);
    i += len;
    // Of all the characters outside a to z, only A to Z and the Kelvin sign
    // lower-case to one of those letters.
    if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
    if (c == 0x212A) c = U'k';
    if (c < U'a' || c > U'z') return Err(std::string(kLanguageText));
    out += static_cast<char>(c);
  }
  if (out.size() > 8) return Err(std::string(kLanguageText));
  return out;
}

std::string origin_of(const platform::WebAddress& address) {
  std::string out = address.scheme;
  out += "://";
  out += address.host;
  if (address.port && address.port != address.default_port) {
    out += ':';
    out += std::to_string(*address.port);
  }
  return out;
}

Result<std::string, std::string> signup_address(std::string_view stored_address) {
  auto normalized = normalize_backend_url(stored_address);
  if (!normalized) return Err(std::move(normalized).error());
  auto parsed = platform::parse_web_address(*normalized);
  if (!parsed) return Err(std::string(kInvalidAddressText));
  return origin_of(*parsed) + "/signup";
}

}  // namespace tavik
