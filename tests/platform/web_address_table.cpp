// The web-address parser of this platform against the shared table; built
// into each platform's web-address test (not a test area file of its own:
// it needs the platform's parser).

#include <gtest/gtest.h>

#include "platform/web_address.h"
#include "platform/web_address_cases.h"

namespace tavik::platform {
namespace {

TEST(WebAddress, ReadsAddressesAsTheUrlStandardDoes) {
  for (const auto& c : test::kWebAddressCases) {
    SCOPED_TRACE(c.address);
    auto got = parse_web_address(c.address);
    if (!c.scheme) {
      EXPECT_FALSE(got.ok()) << got->host;
      continue;
    }
    if (!got.ok()) {
      ADD_FAILURE() << got.error();
      continue;
    }
    EXPECT_EQ(got->scheme, c.scheme);
    EXPECT_EQ(got->host, c.host);
    EXPECT_EQ(got->port, c.port);
    EXPECT_EQ(got->default_port, c.default_port);
  }
}

}  // namespace
}  // namespace tavik::platform
