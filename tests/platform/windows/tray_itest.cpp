// The notification-area icon under Wine in Xvfb: the icon is added, its menu
// holds the entries as given, texts change from another thread, and a click
// on the icon opens the menu whose chosen entry reaches the handler (the keys
// are pressed with SendInput while the menu runs).
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/windows/notify_icon_tray.h"
#include "platform/windows/wide.h"

namespace tavik::platform {
namespace {

using namespace std::chrono_literals;

std::vector<uint8_t> square(uint32_t size) {
  std::vector<uint8_t> rgba(size * size * 4);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = 0xF2;
    rgba[i + 1] = 0x6A;
    rgba[i + 2] = 0x1B;
    rgba[i + 3] = 0xFF;
  }
  return rgba;
}

class Tray : public ::testing::Test {
 protected:
  TraySpec spec() {
    TraySpec s;
    s.id = "main";
    s.rgba = pixels;
    s.width = s.height = 32;
    s.tooltip = "Tavik";
    s.menu = {{"hint", "Hold Right Ctrl to talk", false, false},
              {"", "", true, true},
              {"settings", "Settings\xE2\x80\xA6", true, false},
              {"quit", "Quit Tavik", true, false}};
    s.on_menu = [this](const std::string& id) { chosen.push_back(id); };
    return s;
  }
  std::shared_ptr<NotifyIconTray> make() {
    auto tray = NotifyIconTray::create(spec());
    if (!tray) {
      ADD_FAILURE() << tray.error();
      return nullptr;
    }
    return std::move(*tray);
  }
  // Serves this thread's windows until the condition holds or the time is up.
  template <class Done>
  bool pump_until(Done done, std::chrono::milliseconds limit = 5s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      MSG msg;
      while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
      }
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  std::vector<uint8_t> pixels = square(32);
  std::vector<std::string> chosen;
};

std::wstring item_text(HMENU menu, int position) {
  wchar_t buf[256];
  int n = ::GetMenuStringW(menu, static_cast<UINT>(position), buf, 256, MF_BYPOSITION);
  return std::wstring(buf, static_cast<size_t>(n));
}

TEST_F(Tray, IconIsAddedWithTheMenuAsGiven) {
  auto tray = make();
  ASSERT_TRUE(tray);
  HMENU menu = tray->menu();
  ASSERT_EQ(::GetMenuItemCount(menu), 4);
  EXPECT_EQ(item_text(menu, 0), L"Hold Right Ctrl to talk");
  EXPECT_TRUE(::GetMenuState(menu, 0, MF_BYPOSITION) & MF_GRAYED) << "the hint is disabled";
  EXPECT_TRUE(::GetMenuState(menu, 1, MF_BYPOSITION) & MF_SEPARATOR);
  EXPECT_EQ(item_text(menu, 2), L"Settings\u2026");
  EXPECT_FALSE(::GetMenuState(menu, 2, MF_BYPOSITION) & MF_GRAYED);
  EXPECT_EQ(item_text(menu, 3), L"Quit Tavik");
  EXPECT_FALSE(::GetMenuState(menu, 3, MF_BYPOSITION) & MF_GRAYED);
}

TEST_F(Tray, ItemTextChangesFromAnotherThread) {
  auto tray = make();
  ASSERT_TRUE(tray);
  std::thread([&] { tray->set_item_text("hint", "Hold F9 & F12 to talk"); }).join();
  tray->set_item_text("nothing such", "ignored");
  // '&' shows as itself, not as a mnemonic mark.
  EXPECT_TRUE(pump_until([&] { return item_text(tray->menu(), 0) == L"Hold F9 && F12 to talk"; }))
      << to_utf8(item_text(tray->menu(), 0));
  EXPECT_EQ(item_text(tray->menu(), 2), L"Settings\u2026");
  EXPECT_TRUE(::GetMenuState(tray->menu(), 0, MF_BYPOSITION) & MF_GRAYED) << "still disabled";
}

void press(WORD vk) {
  INPUT keys[2]{};
  keys[0].type = keys[1].type = INPUT_KEYBOARD;
  keys[0].ki.wVk = keys[1].ki.wVk = vk;
  keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
  ::SendInput(2, keys, sizeof(INPUT));
}

TEST_F(Tray, AClickOnTheIconOpensTheMenuAndAChoiceReachesTheHandler) {
  struct Case {
    UINT click;  // what the shell reports
    std::vector<WORD> keys;
    std::vector<std::string> chosen;
  };
  const Case cases[] = {
      // The first Down lands on the disabled hint.
      {WM_CONTEXTMENU, {VK_DOWN, VK_DOWN, VK_RETURN}, {"settings"}},
      {NIN_SELECT, {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}, {"quit"}},
      {WM_CONTEXTMENU, {VK_ESCAPE}, {}},
  };
  auto tray = make();
  ASSERT_TRUE(tray);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.click);
    chosen.clear();
    std::atomic<bool> pressed = false;
    std::thread keyboard([&] {
      std::this_thread::sleep_for(500ms);  // the menu is up by then
      for (WORD vk : c.keys) {
        press(vk);
        std::this_thread::sleep_for(100ms);
      }
      pressed = true;
    });
    // As the shell reports a click with version 4: the anchor in wparam.
    ::PostMessageW(tray->window(), kTrayCallbackMessage, MAKEWPARAM(200, 200), MAKELPARAM(c.click, 1));
    bool done = pump_until([&] { return pressed.load() && (!chosen.empty() || c.chosen.empty()); }, 10s);
    keyboard.join();
    pump_until([] { return false; }, 200ms);  // whatever the menu still had to do
    EXPECT_TRUE(done);
    EXPECT_EQ(chosen, c.chosen);
  }
}

TEST_F(Tray, PixelsThatDoNotMatchTheSizeAreRefused) {
  TraySpec s = spec();
  s.width = 31;
  auto tray = NotifyIconTray::create(std::move(s));
  ASSERT_FALSE(tray);
  EXPECT_EQ(tray.error(), "the tray icon's pixels do not match its size");
}

}  // namespace
}  // namespace tavik::platform
