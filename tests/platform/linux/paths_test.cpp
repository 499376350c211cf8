#include "platform/paths.h"

#include <gtest/gtest.h>

namespace tavik::platform {
namespace {

TEST(ConfigHome, XdgWhenAbsoluteElseHomeConfig) {
  EXPECT_EQ(config_home("/x/cfg", "/home/u"), std::filesystem::path("/x/cfg"));
  EXPECT_EQ(config_home("relative", "/home/u"), std::filesystem::path("/home/u/.config"));
  EXPECT_EQ(config_home("", "/home/u"), std::filesystem::path("/home/u/.config"));
  EXPECT_EQ(config_home(nullptr, "/home/u"), std::filesystem::path("/home/u/.config"));
  EXPECT_EQ(config_home(nullptr, "rel"), std::nullopt);
  EXPECT_EQ(config_home(nullptr, nullptr), std::nullopt);
}

}  // namespace
}  // namespace tavik::platform
