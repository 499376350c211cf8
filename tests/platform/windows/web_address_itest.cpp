// The Windows URL parts behind the web-address parser: request targets and
// redirect targets (the shared web-address table is web_address_table.cpp).

#include <gtest/gtest.h>

#include "platform/windows/url_parts.h"

namespace tavik::platform {
namespace {

// What the transport puts on the request line, and where a Location leads.
TEST(UrlParts, RequestTargetsAndRedirectTargets) {
  struct Case {
    const char* base;
    const char* reference;  // null: the base itself
    const char* url;        // null: refused
  };
  const Case cases[] = {
      {"http://h.example", nullptr, "http://h.example/"},
      {"http://h.example:80/a/./b/../c?x y#frag", nullptr, "http://h.example/a/c?x%20y"},
      {"https://h.example/a b/\u00e9/%41", nullptr, "https://h.example/a%20b/%C3%A9/%41"},
      {"http://h.example\\a\\..\\b", nullptr, "http://h.example/b"},
      {"http://h.example/a/%2e%2E/b/.", nullptr, "http://h.example/b/"},
      {"http://h.example/?a='b'<c>", nullptr, "http://h.example/?a=%27b%27%3Cc%3E"},
      {"http://h.example:8080/a/b?q", "c?d", "http://h.example:8080/a/c?d"},
      {"http://h.example/a/b", "../../../c", "http://h.example/c"},
      {"http://h.example/a/b", "/c", "http://h.example/c"},
      {"http://h.example/a/b?q", "?r", "http://h.example/a/b?r"},
      {"http://h.example/a/b?q", "#top", "http://h.example/a/b?q"},
      {"http://h.example/a", "//other.example:81/x", "http://other.example:81/x"},
      {"http://h.example/a", "https://Other.example/x", "https://other.example/x"},
      {"http://h.example/a", "http:c", "http://h.example/c"},
      {"http://h.example/a", "  /c\t\n ", "http://h.example/c"},
      {"http://[::1]:9/a", "b", "http://[::1]:9/b"},
      // Where this libcurl reads addresses otherwise than the URL Standard.
      {"  https://h.example  ", nullptr, "https://h.example/"},
      {"http://[::ffff:1.2.3.4]/", nullptr, "http://[::ffff:102:304]/"},
      {"https:\\\\h.example\\x", nullptr, "https://h.example/x"},
      {"https:h.example", nullptr, "https://h.example/"},
      {"http://1.2.3.256/", nullptr, nullptr},
      {"http://h.example/a", "http://[::1", nullptr},
      {"http://h.example/a", "//", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + (c.reference ? c.reference : "(none)"));
    auto base = parse_url(c.base);
    if (c.reference && !base.ok()) FAIL() << base.error();
    auto got = c.reference ? resolve_url(*base, c.reference) : base;
    if (!c.url) {
      EXPECT_FALSE(got.ok()) << got->serialize();
      continue;
    }
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got->serialize(), c.url);
  }
}

}  // namespace
}  // namespace tavik::platform
