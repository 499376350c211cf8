#include "lib/app_context.h"

#include <gtest/gtest.h>

#include "lib/placeholder_page.h"
#include "lib/second_instance.h"
#include "support/fake_shell.h"

namespace tavik {
namespace {

TEST(Context, CarriesTheIdentityAndTheAssets) {
  auto assets = placeholder_assets();
  auto context = build_context(assets);
  ASSERT_TRUE(context);
  EXPECT_EQ(context->identifier, "com.tavik.desktop");
  EXPECT_EQ(context->product_name, "Tavik");
  EXPECT_EQ(context->version, "0.1.0");
  EXPECT_EQ(context->assets, assets);
  EXPECT_TRUE(context->command_access);
}

TEST(Context, PagesMayOnlyListenAndUnlistenInTheProgramsWindows) {
  auto access = event_command_access();
  for (const char* window : {"indicator", "onboarding", "settings"}) {
    EXPECT_TRUE(access->admits("plugin:event|listen", window, window)) << window;
    EXPECT_TRUE(access->admits("plugin:event|unlisten", window, window)) << window;
    for (const char* other : {"plugin:event|emit", "plugin:window|close", "plugin:opener|open_url",
                              "plugin:autostart|enable", "plugin:event|listen "}) {
      EXPECT_FALSE(access->admits(other, window, window)) << other;
    }
  }
  EXPECT_FALSE(access->admits("plugin:event|listen", "elsewhere", "elsewhere"));
  EXPECT_FALSE(access->admits("plugin:event|listen", "", ""));
}

TEST(PlaceholderPage, EveryPathIsThePageExceptItsScript) {
  auto assets = placeholder_assets();
  for (const char* path : {"/", "/index.html", "/settings", "/Index.html"}) {
    auto page = assets->serve(path);
    ASSERT_TRUE(page) << path;
    EXPECT_EQ(page->content_type, "text/html");
    EXPECT_EQ(page->content_security_policy, std::string(kPlaceholderPolicy));
    EXPECT_NE(page->body.find(R"(<script type="module" src="/placeholder.js"></script>)"), std::string::npos);
  }
  auto script = assets->serve("/placeholder.js");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->content_type, "text/javascript");
  EXPECT_FALSE(script->content_security_policy);
  // Scripts fall under default-src 'self': no inline script, no eval.
  EXPECT_EQ(std::string(kPlaceholderPolicy).find("script-src"), std::string::npos);
  EXPECT_EQ(std::string(kPlaceholderPolicy).find("default-src 'self';"), 0u);
}

TEST(SecondInstance, BringsUpTheSettingsWindowBesideAnyOther) {
  test::FakeShell shell;
  shell.windows.insert("onboarding");
  on_second_instance(shell, {"--ignored"}, "/");
  ASSERT_EQ(shell.created.size(), 1u);
  EXPECT_EQ(shell.created[0].label, "settings");
  EXPECT_EQ(shell.created[0].width, 460);
  EXPECT_EQ(shell.created[0].height, 590);
  shell.take_calls();
  on_second_instance(shell, {}, "/");
  EXPECT_EQ(shell.take_calls(), (std::vector<std::string>{"restore settings", "show settings", "focus settings"}));
  EXPECT_TRUE(shell.windows.count("onboarding")) << "the welcome window stays";
}

}  // namespace
}  // namespace tavik
