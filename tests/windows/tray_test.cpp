/*
 * Tests tray_spec, which builds the tray's id, tooltip, 32-pixel RGBA icon and four-item menu
 * whose hint names the loaded hotkey. Also tests create_tray, which hands that spec to a supplied
 * factory and routes menu ids to the shell. FakeTray records item-text updates so the hint's later
 * relabel can be checked.
 */
#include "windows/tray.h"

#include <gtest/gtest.h>

#include "support/fake_shell.h"
#include "windows/tray_icon_pixels.h"

namespace tavik {
namespace {

// Records each set_item_text call, in order, as an id and text pair.
struct FakeTray : TrayIcon {
  std::vector<std::pair<std::string, std::string>> texts;
  void set_item_text(std::string_view id, std::string text) override { texts.emplace_back(std::string(id), text); }
};

TEST(Tray, MenuForTheLoadedKey) {
  auto shell = std::make_shared<test::FakeShell>();
  TraySpec spec = tray_spec(shell, "KEY_RIGHTCTRL");
  EXPECT_EQ(spec.id, "main");
  EXPECT_EQ(spec.tooltip, "Tavik");
  EXPECT_EQ(spec.width, 32u);
  // 4096 bytes is 32 × 32 pixels × 4 channels.
  EXPECT_EQ(spec.rgba.size(), 4096u);
  ASSERT_EQ(spec.menu.size(), 4u);
  EXPECT_EQ(spec.menu[0].id, "hint");
  EXPECT_EQ(spec.menu[0].text, "Hold Right Ctrl to talk");
  EXPECT_FALSE(spec.menu[0].enabled);
  EXPECT_TRUE(spec.menu[1].separator);
  EXPECT_EQ(spec.menu[2].text, "Settings\xE2\x80\xA6");
  EXPECT_EQ(spec.menu[3].id, "quit");
  EXPECT_EQ(spec.menu[3].text, "Quit Tavik");
  // KEY_HOME comes out as HOME, while KEY_RIGHTCTRL above gets a spelled-out label.
  EXPECT_EQ(tray_spec(shell, "KEY_HOME").menu[0].text, "Hold HOME to talk");
  // Opaque centre, transparent corner.
  auto px = tray_icon_rgba();
  // (16 * 32 + 3) * 4 + 3 = 2063 is the alpha byte of the pixel at row 16, column 3; px[3] is the
  // alpha of the top-left pixel.
  EXPECT_EQ(px[(16 * 32 + 3) * 4 + 3], 255);
  EXPECT_EQ(px[3], 0);
}

TEST(Tray, MenuEventsAndTheHint) {
  auto shell = std::make_shared<test::FakeShell>();
  auto tray = std::make_shared<FakeTray>();
  TraySpec seen;
  auto hint = create_tray(
      [&](TraySpec spec) -> Result<std::shared_ptr<TrayIcon>, std::string> {
        seen = std::move(spec);
        return std::shared_ptr<TrayIcon>(tray);
      },
      shell, "KEY_F9");
  ASSERT_TRUE(hint.ok());
  seen.on_menu("Settings");  // ids are compared exactly
  seen.on_menu("settings");
  // Only the lowercase id opened a window; "Settings" did nothing.
  EXPECT_EQ(shell->created.size(), 1u);
  EXPECT_EQ(shell->created[0].label, "settings");
  EXPECT_FALSE(shell->exit_code.has_value());
  seen.on_menu("quit");
  EXPECT_EQ(shell->exit_code, 0);
  (*hint)->set_hotkey("KEY_PAUSE");
  ASSERT_EQ(tray->texts.size(), 1u);
  EXPECT_EQ(tray->texts[0], (std::pair<std::string, std::string>{"hint", "Hold Pause to talk"}));

  // A factory error is passed through unchanged as create_tray's error.
  auto failed = create_tray(
      [](TraySpec) -> Result<std::shared_ptr<TrayIcon>, std::string> { return Err(std::string("no tray")); }, shell,
      "KEY_F9");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "no tray");
}

}  // namespace
}  // namespace tavik
