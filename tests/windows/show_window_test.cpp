/*
 * Tests show_window against a fake shell along its three paths. A label the shell does not know is
 * created from its preset. A known label is restored, shown and focused instead. A failed creation
 * is reported as a single error log line.
 */
#include "windows/show_window.h"

#include <gtest/gtest.h>

#include "support/fake_shell.h"
#include "support/log_capture.h"

namespace tavik {
namespace {

TEST(ShowWindow, CreatesAMissingWindowCentredAndFixedInSize) {
  test::FakeShell shell;
  test::LogCapture log;
  show_window(shell, kSettingsWindow);
  ASSERT_EQ(shell.created.size(), 1u);
  const auto& w = shell.created[0];
  EXPECT_EQ(w.label, "settings");
  EXPECT_EQ(w.title, "Tavik Settings");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.width, 460);
  EXPECT_EQ(w.height, 590);
  EXPECT_EQ(w.resizable, false);
  EXPECT_EQ(w.centered, true);
  // Options the preset leaves out stay empty optionals, so the shell applies its own defaults for
  // them.
  EXPECT_FALSE(w.visible.has_value()) << "everything else keeps the shell's default";
  EXPECT_TRUE(log.lines().empty());
}

TEST(ShowWindow, BringsAnExistingWindowBackWithoutASecondOne) {
  test::FakeShell shell;
  // Inserting the label makes the fake shell treat this window as already open.
  shell.windows.insert("onboarding");
  show_window(shell, kOnboardingWindow);
  EXPECT_EQ(shell.take_calls(),
            (std::vector<std::string>{"restore onboarding", "show onboarding", "focus onboarding"}));
  EXPECT_TRUE(shell.created.empty());
}

TEST(ShowWindow, LogsAWindowThatCannotBeCreated) {
  test::FakeShell shell;
  // The next creation fails with this text, and the logged message must end with it after the
  // window's name.
  shell.create_error = "no display";
  test::LogCapture log;
  show_window(shell, kSettingsWindow);
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, log::Level::Error);
  EXPECT_EQ(lines[0].target, "tavik_lib::windows");
  EXPECT_EQ(lines[0].message, "cannot open the settings window: no display");
}

}  // namespace
}  // namespace tavik
