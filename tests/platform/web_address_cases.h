/*
 * Lists web addresses with the scheme, host, explicit port and default port a conforming parser
 * must give, or a null scheme where it must refuse the address. Each platform's parser test walks
 * the whole array and compares field by field.
 */
#pragma once
// Web addresses and how the URL Standard reads them, shared by the parser
// tests of every platform.

#include <cstdint>
#include <optional>

namespace tavik::test {

// port holds only what the address writes: empty when no port or an empty port is given, and kept
// even when it equals the default, so ":443" gives 443.
struct WebAddressCase {
  const char* address;
  const char* scheme;  // null: the address is refused
  // Hosts come out lowercased, with IPv6 in bracketed compressed form, non-ASCII labels in their
  // xn-- form, and numeric forms such as 2130706433 turned into dotted 127.0.0.1.
  const char* host;
  std::optional<uint16_t> port;
  std::optional<uint16_t> default_port;
};

// Refused rows leave every other field empty, and the test checks only that parsing fails for
// them; they cover a port above 65535, a bad port, broken brackets, forbidden characters, no
// scheme and an empty host.
inline constexpr WebAddressCase kWebAddressCases[] = {
    {"https://tavik.example", "https", "tavik.example", {}, 443},
    {"HTTPS://Tavik.EXAMPLE/api/?q=1#top", "https", "tavik.example", {}, 443},
    {"http://localhost:8765/x", "http", "localhost", 8765, 80},
    {"https://tavik.example:443/", "https", "tavik.example", 443, 443},
    {"https://tavik.example:08443", "https", "tavik.example", 8443, 443},
    {"https://user:pw@tavik.example/x", "https", "tavik.example", {}, 443},
    {"http://127.0.0.1:9", "http", "127.0.0.1", 9, 80},
    {"http://[::1]:9/", "http", "[::1]", 9, 80},
    {"http://[0:0:0:0:0:0:0:1]/", "http", "[::1]", {}, 80},
    {"http://[2001:DB8::A:0:0:1]/", "http", "[2001:db8::a:0:0:1]", {}, 80},
    {"https://b\u00fccher.example", "https", "xn--bcher-kva.example", {}, 443},
    {"https://B\u00dcCHER.example/", "https", "xn--bcher-kva.example", {}, 443},
    {"https://xn--bcher-kva.example", "https", "xn--bcher-kva.example", {}, 443},
    {"https://\u65e5\u672c.example", "https", "xn--wgv71a.example", {}, 443},
    {"ftp://files.example/", "ftp", "files.example", {}, 21},
    {"http://0x7f.1/", "http", "127.0.0.1", {}, 80},
    {"http://2130706433/", "http", "127.0.0.1", {}, 80},
    {"https://%74avik.example", "https", "tavik.example", {}, 443},
    {"https://tavik.example:/", "https", "tavik.example", {}, 443},
    {"https://tav ik.example", nullptr, nullptr, {}, {}},
    {"https://tavik.example:99999", nullptr, nullptr, {}, {}},
    {"https://tavik.example:44x", nullptr, nullptr, {}, {}},
    {"http://[::1", nullptr, nullptr, {}, {}},
    {"http://[::1::2]/", nullptr, nullptr, {}, {}},
    {"http://tavik<.example/", nullptr, nullptr, {}, {}},
    {"tavik.example", nullptr, nullptr, {}, {}},
    {"/signup", nullptr, nullptr, {}, {}},
    {"https://", nullptr, nullptr, {}, {}},
    {"https://user@/x", nullptr, nullptr, {}, {}},
    {"", nullptr, nullptr, {}, {}},
};

}  // namespace tavik::test
