// Which proxy the environment names for an address.

#include <gtest/gtest.h>

#include <map>

#include "platform/windows/env_proxy.h"

namespace tavik::platform {
namespace {

TEST(EnvProxy, TheVariablesAsHttpClientsReadThem) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    const char* url;
    Env env;
    const char* server;  // "" for none, "direct", or the proxy; null: refused
    const char* user = "";
    const char* password = "";
  };
  const Case cases[] = {
      {"http://h.example/", {}, ""},
      {"http://h.example/", {{"http_proxy", "http://p.example:3128"}}, "p.example:3128"},
      {"http://h.example/", {{"http_proxy", "p.example:3128/"}}, "p.example:3128"},
      {"http://h.example/", {{"http_proxy", "http://P.example"}}, "p.example:1080"},
      {"http://h.example/", {{"http_proxy", "  "}}, ""},
      {"https://h.example/", {{"http_proxy", "p.example:1"}}, ""},
      {"https://h.example/", {{"https_proxy", "p.example:2"}, {"all_proxy", "a.example:3"}}, "p.example:2"},
      {"http://h.example/", {{"all_proxy", "a.example:3"}}, "a.example:3"},
      {"http://h.example/", {{"http_proxy", "http://u%40x:p%3Aw@p.example:8"}}, "p.example:8", "u@x", "p:w"},
      {"http://h.example/", {{"http_proxy", "p.example:8"}, {"no_proxy", "*"}}, "direct"},
      {"http://a.h.example/", {{"http_proxy", "p.example:8"}, {"no_proxy", "x.example, h.example"}}, "direct"},
      {"http://A.H.example/", {{"http_proxy", "p.example:8"}, {"no_proxy", ".H.EXAMPLE"}}, "direct"},
      {"http://ah.example/", {{"http_proxy", "p.example:8"}, {"no_proxy", "h.example"}}, "p.example:8"},
      {"http://[::1]:9/", {{"http_proxy", "p.example:8"}, {"no_proxy", "[::1]"}}, "direct"},
      {"http://127.0.0.1:9/", {{"http_proxy", "p.example:8"}, {"no_proxy", "127.0.0.1"}}, "direct"},
      {"http://h.example/", {{"http_proxy", "socks5://p.example:1080"}}, nullptr},
      {"https://h.example/", {{"https_proxy", "https://p.example"}}, nullptr},
      {"http://h.example/", {{"http_proxy", "http://p example"}}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto url = parse_url(c.url);
    ASSERT_TRUE(url.ok());
    auto got = env_proxy_for(*url, [&](std::string_view name) -> std::optional<std::string> {
      auto it = c.env.find(std::string(name));
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    });
    if (!c.server) {
      EXPECT_FALSE(got.ok());
      continue;
    }
    ASSERT_TRUE(got.ok()) << got.error();
    std::string server = !*got ? "" : (*got)->direct ? "direct" : (*got)->server;
    EXPECT_EQ(server, c.server);
    if (*got) {
      EXPECT_EQ((*got)->user, c.user);
      EXPECT_EQ((*got)->password, c.password);
    }
  }
}

}  // namespace
}  // namespace tavik::platform
