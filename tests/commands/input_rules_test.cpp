#include "commands/input_rules.h"

#include <gtest/gtest.h>

namespace tavik {
namespace {

constexpr const char* kRefused = "The server address must start with https:// (http:// is only allowed for localhost).";

TEST(ServerAddress, IsTrimmedAndMustBeHttpsOrLocal) {
  using namespace std::string_literals;
  struct Case {
    std::string sent;
    const char* stored;  // null: refused
  };
  const Case cases[] = {
      {"  https://tavik.example//  ", "https://tavik.example"},
      {"\t\u00a0https://tavik.example/api/ \n", "https://tavik.example/api"},
      {"https://x", "https://x"},
      {"https:// /", "https:// "},  // a blank before the slash stays
      {"https://", nullptr},
      {"https:///", nullptr},
      {"", nullptr},
      {"HTTPS://tavik.example", nullptr},
      {"http://tavik.example", nullptr},
      {"http://localhost", "http://localhost"},
      {"http://localhost/", "http://localhost"},
      {"http://localhost:8765", "http://localhost:8765"},
      {"http://127.0.0.1:8765/", "http://127.0.0.1:8765"},
      {"http://127.0.0.1/tavik", "http://127.0.0.1/tavik"},
      {"http://[::1]:80/x/y", "http://[::1]:80/x/y"},
      {"http://localhost.evil.example", nullptr},
      {"http://localhostx", nullptr},
      {"HTTP://localhost", nullptr},
      // Anything but a port and a path after a local host could name another host.
      {"http://localhost:1@evil.example", nullptr},
      {"http://127.0.0.1:9\\@evil.invalid/x", nullptr},
      {"http://localhost@evil.example", nullptr},
      {"http://localhost:", nullptr},
      {"http://localhost:80x", nullptr},
      {"http://localhost?x", nullptr},
      {"http://[::1]:1:2", nullptr},
      // A control character inside would cut the address or split a request line.
      {"https://tavik.example\0.evil.example"s, nullptr},
      {"https://tavik.example/\0"s, nullptr},
      {"http://localhost:8765\0"s, nullptr},
      {"https://tavik.example/a\nHost: evil.example", nullptr},
      {"https://tavik.example/a\rb", nullptr},
      {"https://tavik.example/a\tb", nullptr},
      {"https://tavik.example\x1b[0m", nullptr},
      {"https://tavik.example/\x7f", nullptr},
      {"https://tavik.example/\xc2\x85x", nullptr},  // NEL, a C1 control (and white space at an end)
      {"https://tavik.example/\xc2\xa0x", "https://tavik.example/\xc2\xa0x"},  // no-break space: no control
      {" \n\thttps://tavik.example/\r\n", "https://tavik.example"},  // white space around is trimmed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    auto got = normalize_backend_url(c.sent);
    if (c.stored) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, c.stored);
    } else {
      ASSERT_FALSE(got) << *got;
      EXPECT_EQ(got.error(), kRefused);
    }
  }
}

TEST(Language, IsTrimmedLowerCasedAndAtMostEightLetters) {
  struct Case {
    const char* sent;
    const char* stored;
  };
  const Case cases[] = {
      {"", ""},
      {"  EN\t", "en"},
      {"de", "de"},
      {"abcdefgh", "abcdefgh"},
      {"\u212Ak", "kk"},  // the Kelvin sign lower-cases to k
      {"abcdefghi", nullptr},
      {"en-us", nullptr},
      {"e1", nullptr},
      {"é", nullptr},
      {"e n", nullptr},
      {"\u0130", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    auto got = normalize_language(c.sent);
    if (c.stored) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, c.stored);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), "Language must be a code such as \"en\", or empty for automatic.");
    }
  }
}

TEST(SignupAddress, IsTheOriginOfTheStoredAddress) {
  struct Case {
    const char* stored;
    const char* opened;  // or the failure text
    bool ok;
  };
  const Case cases[] = {
      {"https://tavik.example/api/v1/?q=1#top", "https://tavik.example/signup", true},
      {"https://Tavik.EXAMPLE/", "https://tavik.example/signup", true},
      {"https://tavik.example:443/x", "https://tavik.example/signup", true},
      {"https://tavik.example:8443", "https://tavik.example:8443/signup", true},
      {"https://user:pw@tavik.example/x", "https://tavik.example/signup", true},
      {"http://localhost:80/x", "http://localhost/signup", true},
      {"http://127.0.0.1:8765", "http://127.0.0.1:8765/signup", true},
      {"http://[::1]:9/", "http://[::1]:9/signup", true},
      {"https://b\u00fccher.example", "https://xn--bcher-kva.example/signup", true},
      {"http://tavik.example", kRefused, false},
      {"https://tav ik.example", "The server address isn't valid.", false},
      {"https://tavik.example:99999", "The server address isn't valid.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    auto got = signup_address(c.stored);
    if (c.ok) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, c.opened);
    } else {
      ASSERT_FALSE(got) << *got;
      EXPECT_EQ(got.error(), c.opened);
    }
  }
}

}  // namespace
}  // namespace tavik
