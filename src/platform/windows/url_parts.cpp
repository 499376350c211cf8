#include "platform/windows/url_parts.h"

#include <windows.h>

#include <array>
#include <vector>

#include <fmt/format.h>

#include "core/utf8.h"
#include "platform/windows/wide.h"

namespace tavik::platform {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::optional<uint16_t> special_default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special(std::string_view scheme) { return scheme == "file" || special_default_port(scheme).has_value(); }

// The URL Standard's percent-encode sets, as far as this parser needs them.
bool in_c0_control_set(unsigned char c) { return c < 0x20 || c > 0x7E; }
bool in_query_set(unsigned char c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}
bool in_special_query_set(unsigned char c) { return in_query_set(c) || c == '\''; }
bool in_path_set(unsigned char c) {
  return in_query_set(c) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
}

template <class InSet>
std::string percent_encode(std::string_view s, InSet in_set) {
  std::string out;
  for (unsigned char c : s) {
    if (in_set(c)) {
      out += fmt::format("%{:02X}", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool is_forbidden_host_code_point(unsigned char c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == '/' || c == ':' ||
         c == '<' || c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' || c == '|';
}
bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c < 0x20 || c == '%' || c == 0x7F;
}

// An IPv4 number part: decimal, 0x hexadecimal or 0 octal; saturates far
// above any valid value.
std::optional<uint64_t> ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  uint64_t value = 0;
  for (char c : s) {
    int d = hex_value(c);
    if (d < 0 || d >= radix) return std::nullopt;
    value = std::min<uint64_t>(value * radix + d, uint64_t{1} << 40);
  }
  return value;
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

bool ends_in_a_number(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return ipv4_number(last).has_value();
}

Result<std::string, std::string> parse_ipv4(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return Err(std::string("the IPv4 address has too many parts"));
  std::vector<uint64_t> numbers;
  for (auto p : parts) {
    auto n = ipv4_number(p);
    if (!n) return Err(std::string("the IPv4 address is not valid"));
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return Err(std::string("the IPv4 address is not valid"));
  }
  uint64_t last = numbers.back();
  if (last >= (uint64_t{1} << (8 * (5 - numbers.size())))) return Err(std::string("the IPv4 address is not valid"));
  uint64_t address = last;
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return fmt::format("{}.{}.{}.{}", (address >> 24) & 255, (address >> 16) & 255, (address >> 8) & 255, address & 255);
}

Result<std::string, std::string> parse_ipv6(std::string_view in) {
  const auto bad = [] { return Err(std::string("the IPv6 address is not valid")); };
  std::array<uint16_t, 8> address{};
  int piece = 0;
  int compress = -1;
  size_t p = 0;
  auto at = [&](size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : -1; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return bad();
    p += 2;
    compress = ++piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return bad();
    if (at(p) == ':') {
      if (compress != -1) return bad();
      ++p;
      compress = ++piece;
      continue;
    }
    int value = 0, length = 0;
    while (length < 4 && at(p) != -1 && hex_value(static_cast<char>(at(p))) >= 0) {
      value = value * 16 + hex_value(static_cast<char>(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return bad();
      p -= length;
      if (piece > 6) return bad();
      int seen = 0;
      while (at(p) != -1) {
        int part = -1;
        if (seen > 0) {
          if (at(p) == '.' && seen < 4) {
            ++p;
          } else {
            return bad();
          }
        }
        if (at(p) == -1 || !is_digit(static_cast<char>(at(p)))) return bad();
        while (at(p) != -1 && is_digit(static_cast<char>(at(p)))) {
          int d = at(p) - '0';
          if (part == -1) {
            part = d;
          } else if (part == 0) {
            return bad();
          } else {
            part = part * 10 + d;
          }
          if (part > 255) return bad();
          ++p;
        }
        address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + part);
        ++seen;
        if (seen == 2 || seen == 4) ++piece;
      }
      if (seen != 4) return bad();
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (at(p) == -1) return bad();
    } else if (at(p) != -1) {
      return bad();
    }
    address[piece++] = static_cast<uint16_t>(value);
  }
  if (compress != -1) {
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return bad();
  }
  // The first longest run of two or more zero pieces becomes "::".
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (i == best) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    out += fmt::format("{:x}", address[i]);
    if (i != 7) out += ':';
  }
  return out + "]";
}

// Non-ASCII names go through IDNA (UTS #46 on Windows 8 and later);
// ASCII ones only lose their capitals.
Result<std::string, std::string> domain_to_ascii(const std::string& domain) {
  bool ascii = true;
  for (unsigned char c : domain) ascii = ascii && c < 0x80;
  std::string out;
  if (ascii) {
    out = domain;
  } else {
    if (!is_valid_utf8(domain)) return Err(std::string("the host name is not valid UTF-8"));
    std::wstring wide = to_wide(domain);
    int n = IdnToAscii(0, wide.data(), static_cast<int>(wide.size()), nullptr, 0);
    if (n <= 0) return Err(std::string("the host name is not valid"));
    std::wstring converted(static_cast<size_t>(n), L'\0');
    n = IdnToAscii(0, wide.data(), static_cast<int>(wide.size()), converted.data(), n);
    if (n <= 0) return Err(std::string("the host name is not valid"));
    converted.resize(static_cast<size_t>(n));
    out = to_utf8(converted);
  }
  for (char& c : out) c = ascii_lower(c);
  return out;
}

Result<std::string, std::string> parse_host(std::string_view input, bool special) {
  if (input.starts_with('[')) {
    if (!input.ends_with(']')) return Err(std::string("the IPv6 address is not closed"));
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (!special) {
    for (unsigned char c : input) {
      if (is_forbidden_host_code_point(c)) return Err(std::string("the host holds a character not allowed there"));
    }
    return percent_encode(input, in_c0_control_set);
  }
  auto ascii = domain_to_ascii(percent_decode(input));
  if (!ascii) return ascii;
  if (ascii->empty()) return Err(std::string("no host"));
  for (unsigned char c : *ascii) {
    if (is_forbidden_domain_code_point(c)) return Err(std::string("the host holds a character not allowed there"));
  }
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
bool is_double_dot(std::string_view s) {
  if (s.size() < 2) return false;
  std::string lower;
  for (char c : s) lower += ascii_lower(c);
  return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

std::string parse_path(std::string_view in, bool special) {
  std::vector<std::string> segments;
  auto is_separator = [&](char c) { return c == '/' || (special && c == '\\'); };
  size_t i = 0;
  if (i < in.size() && is_separator(in[i])) ++i;
  if (in.empty()) return special ? "/" : "";
  while (true) {
    size_t end = i;
    while (end < in.size() && !is_separator(in[end])) ++end;
    std::string_view segment = in.substr(i, end - i);
    bool last = end >= in.size();
    if (is_double_dot(segment)) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (is_single_dot(segment)) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(percent_encode(segment, in_path_set));
    }
    if (last) break;
    i = end + 1;
  }
  std::string out;
  for (const auto& s : segments) out += "/" + s;
  return out.empty() ? "/" : out;
}

bool is_scheme_char(char c) { return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.'; }

// Without leading and trailing C0 controls and spaces, and without the tabs
// and line breaks inside, as the URL Standard reads any address.
std::string clean(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.remove_suffix(1);
  std::string out;
  for (char c : s) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

// The length of the scheme before its ":", or 0 when the text starts with none.
size_t scheme_length(std::string_view s) {
  if (s.empty() || !is_alpha(s[0])) return 0;
  size_t i = 1;
  while (i < s.size() && is_scheme_char(s[i])) ++i;
  return i < s.size() && s[i] == ':' ? i : 0;
}

// In two steps: GCC 12 takes ":" + std::to_string(port) for a copy of an
// impossible size (-Wstringop-overflow).
void append_port(std::string& out, uint16_t port) {
  out += ':';
  out += std::to_string(port);
}

}  // namespace

std::string UrlParts::serialize() const {
  std::string out = scheme + "://" + host;
  if (port && port != default_port) append_port(out, *port);
  return out + target();
}

Result<UrlParts, std::string> parse_url(std::string_view address) {
  std::string s = clean(address);
  size_t scheme_len = scheme_length(s);
  if (scheme_len == 0) return Err(std::string("not an absolute address"));
  UrlParts url;
  for (size_t i = 0; i < scheme_len; ++i) url.scheme += ascii_lower(s[i]);
  url.special = is_special(url.scheme);
  url.default_port = special_default_port(url.scheme);
  if (url.scheme == "file") return Err(std::string("a file address names no web host"));
  std::string_view rest = std::string_view(s).substr(scheme_len + 1);
  if (url.special) {
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  } else {
    if (!rest.starts_with("//")) return Err(std::string("no host"));
    rest.remove_prefix(2);
  }
  size_t authority_end = rest.find_first_of(url.special ? "/\\?#" : "/?#");
  std::string_view authority = rest.substr(0, authority_end);
  std::string_view after = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

  std::string_view host = authority, port;
  bool has_port = false;
  if (authority.starts_with('[')) {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return Err(std::string("the IPv6 address is not closed"));
    host = authority.substr(0, close + 1);
    std::string_view tail = authority.substr(close + 1);
    if (!tail.empty() && tail.front() != ':') return Err(std::string("text after the IPv6 address"));
    if (!tail.empty()) {
      has_port = true;
      port = tail.substr(1);
    }
  } else if (auto colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    has_port = true;
  }
  if (host.empty()) return Err(std::string("no host"));
  if (has_port && !port.empty()) {
    uint32_t value = 0;
    for (char c : port) {
      if (!is_digit(c)) return Err(std::string("the port is not a number"));
      value = std::min<uint32_t>(value * 10 + (c - '0'), 100000);
    }
    if (value > 65535) return Err(std::string("the port is out of range"));
    url.port = static_cast<uint16_t>(value);
  }
  auto parsed_host = parse_host(host, url.special);
  if (!parsed_host) return Err(std::move(parsed_host).error());
  url.host = std::move(*parsed_host);

  std::string_view path = after.substr(0, after.find_first_of("?#"));
  url.path = parse_path(path, url.special);
  std::string_view tail = after.substr(path.size());
  if (tail.starts_with('?')) {
    std::string_view query = tail.substr(1, tail.find('#') == std::string_view::npos ? std::string_view::npos
                                                                                       : tail.find('#') - 1);
    url.query = percent_encode(query, url.special ? in_special_query_set : in_query_set);
  }
  return url;
}

Result<UrlParts, std::string> resolve_url(const UrlParts& base, std::string_view reference) {
  std::string ref = clean(reference);
  std::string authority = base.host;
  if (base.port) append_port(authority, *base.port);
  if (size_t n = scheme_length(ref)) {
    std::string scheme;
    for (size_t i = 0; i < n; ++i) scheme += ascii_lower(ref[i]);
    std::string_view rest = std::string_view(ref).substr(n + 1);
    // "http:path" against an http address is relative to it.
    bool two_slashes = rest.size() >= 2 && (rest[0] == '/' || rest[0] == '\\') && (rest[1] == '/' || rest[1] == '\\');
    if (scheme != base.scheme || !base.special || two_slashes) return parse_url(ref);
    ref = std::string(rest);
  }
  auto is_slash = [&](char c) { return c == '/' || (base.special && c == '\\'); };
  if (ref.size() >= 2 && is_slash(ref[0]) && is_slash(ref[1])) return parse_url(base.scheme + ":" + ref);
  std::string origin = base.scheme + "://" + authority;
  if (!ref.empty() && is_slash(ref[0])) return parse_url(origin + ref);
  if (ref.empty() || ref[0] == '#') return parse_url(origin + base.target());
  if (ref[0] == '?') return parse_url(origin + base.path + ref);
  return parse_url(origin + base.path.substr(0, base.path.rfind('/') + 1) + ref);
}

}  // namespace tavik::platform
