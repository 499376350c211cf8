/*
 * Checks that the indicator window is created once through the fake shell with every window option
 * given explicitly, so changing any property of this transparent, unfocusable, always-on-top
 * overlay fails the test. Its position is left unset, and it starts hidden and unfocused.
 */
#include "windows/indicator_window.h"

#include <gtest/gtest.h>

#include "support/fake_shell.h"

namespace tavik {
namespace {

TEST(IndicatorWindow, IsCreatedHiddenWithEveryPropertySet) {
  test::FakeShell shell;
  ASSERT_TRUE(create_indicator_window(shell));
  ASSERT_EQ(shell.created.size(), 1u);
  const WindowOptions& o = shell.created[0];
  EXPECT_EQ(o.label, "indicator");
  EXPECT_EQ(o.title, "Tavik");
  EXPECT_EQ(o.url, "index.html");
  EXPECT_EQ(o.width, 480);
  EXPECT_EQ(o.height, 96);
  EXPECT_FALSE(o.centered.has_value()) << "placed by the indicator logic, not centred";
  EXPECT_EQ(o.resizable, true);
  EXPECT_EQ(o.visible, false);
  EXPECT_EQ(o.decorations, false);
  EXPECT_EQ(o.transparent, true);
  EXPECT_EQ(o.always_on_top, true);
  EXPECT_EQ(o.focused, false);
  EXPECT_EQ(o.focusable, false);
  EXPECT_EQ(o.all_workspaces, true);
  EXPECT_EQ(o.skip_taskbar, true);
  EXPECT_EQ(o.shadow, false);
}

}  // namespace
}  // namespace tavik
