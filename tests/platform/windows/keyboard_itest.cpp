// The Windows keyboard under Wine: the low-level hook sees keys pressed on the
// X server as physical keys and SendInput's keys as injected; the key sender
// types Unicode text into an EDIT control exactly and reports what SendInput
// refused.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/virtual_keys.h"
#include "platform/windows/facilities.h"
#include "platform/windows/owners.h"
#include "platform/windows/send_input_key_sender.h"
#include "platform/windows/wide_text.h"
#include "unix_program.h"

namespace tavik::platform {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kKeyUpFlag = 0x80;  // LLKHF_UP

// Keys from the X server reach Wine's hook only while a Wine window has the X
// focus, which the runner's virtual desktop takes by itself.
bool wine_desktop() {
  const char* desktop = std::getenv("TAVIK_WINE_DESKTOP");
  return desktop && std::string(desktop) == "1";
}

// A keyboard source on a thread of its own, as "tavik-hook" runs it, with
// every record it returns collected.
class HookThread {
 public:
  HookThread() {
    std::promise<std::string> opened;
    auto result = opened.get_future();
    thread_ = std::thread([this, &opened] {
      auto source = create_low_level_keyboard_source();
      if (!source) {
        opened.set_value(source.error());
        return;
      }
      stop_ = (*source)->stop_handle();
      opened.set_value("");
      for (;;) {
        auto next = (*source)->next();
        std::lock_guard lock(mutex_);
        if (!next) {
          error_ = next.error();
          break;
        }
        if (!next->has_value()) break;
        records_.push_back(**next);
        changed_.notify_all();
      }
      ended_ = true;
      changed_.notify_all();
    });
    open_error_ = result.get();
  }

  ~HookThread() {
    if (stop_) stop_->stop();
    thread_.join();
  }

  const std::string& open_error() const { return open_error_; }
  std::shared_ptr<KeyboardStop> stop_handle() const { return stop_; }

  // The records of these virtual-key codes once `count` of them arrived, or
  // as many as came within the time.
  std::vector<LowLevelKeyEvent> records_of(const std::vector<uint32_t>& vks, size_t count,
                                           std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mutex_);
    std::vector<LowLevelKeyEvent> found;
    changed_.wait_for(lock, limit, [&] {
      found.clear();
      for (const auto& r : records_)
        if (std::find(vks.begin(), vks.end(), r.vk_code) != vks.end()) found.push_back(r);
      return found.size() >= count || ended_;
    });
    return found;
  }

  bool ended_within(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return ended_; });
  }

  std::string error() {
    std::lock_guard lock(mutex_);
    return error_;
  }

 private:
  std::thread thread_;
  std::string open_error_;
  std::shared_ptr<KeyboardStop> stop_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<LowLevelKeyEvent> records_;
  std::string error_;
  bool ended_ = false;
};

std::unique_ptr<KeySender> system_sender() {
  auto sender = create_send_input_key_sender();
  EXPECT_TRUE(sender);
  return sender ? std::move(*sender) : nullptr;
}

TEST(LowLevelKeyboardSource, SeesKeysOfTheXServerAsPhysical) {
  if (!wine_desktop()) GTEST_SKIP() << "keys from the X server reach Wine only with its virtual desktop";
  HookThread hook;
  ASSERT_EQ(hook.open_error(), "");

  // Exact X keycodes (xdotool presses nothing else for a number): Right Ctrl,
  // the letter A and Right, an extended key.
  ASSERT_TRUE(test::run_unix("/usr/bin/xdotool keydown 105 keyup 105 keydown 38 keyup 38 keydown 114 keyup 114", 60000));
  auto records = hook.records_of({kVkRControl, kVkA, kVkRight}, 6);

  struct Expected {
    uint32_t message, vk, scan, flags;
  };
  const Expected expected[] = {
      {kWmKeyDown, kVkRControl, 0x1D, kKeyFlagExtended},
      {kWmKeyUp, kVkRControl, 0x1D, kKeyFlagExtended | kKeyUpFlag},
      {kWmKeyDown, kVkA, 0x1E, 0},
      {kWmKeyUp, kVkA, 0x1E, kKeyUpFlag},
      {kWmKeyDown, kVkRight, 0x4D, kKeyFlagExtended},
      {kWmKeyUp, kVkRight, 0x4D, kKeyFlagExtended | kKeyUpFlag},
  };
  ASSERT_EQ(records.size(), std::size(expected));
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "record " << i << " vk " << std::hex << records[i].vk_code);
    EXPECT_EQ(records[i].message, expected[i].message);
    EXPECT_EQ(records[i].vk_code, expected[i].vk);
    EXPECT_EQ(records[i].scan_code, expected[i].scan);
    EXPECT_EQ(records[i].flags, expected[i].flags);
  }
}

TEST(LowLevelKeyboardSource, FlagsKeysOfSendInputAsInjected) {
  HookThread hook;
  ASSERT_EQ(hook.open_error(), "");
  auto sender = system_sender();
  ASSERT_TRUE(sender);

  // F9 as a plain key, and the masking key the push-to-talk thread taps.
  const KeyStroke f9[] = {{kVkF1 + 8, 0x43, 0, 0}, {kVkF1 + 8, 0x43, 0, 1}};
  const KeyStroke mask[] = {{kMaskingVk, 0, 0, 0}, {kMaskingVk, 0, 0, 1}};
  ASSERT_EQ(sender->send(f9), 2u);
  ASSERT_EQ(sender->send(mask), 2u);

  auto records = hook.records_of({kVkF1 + 8, kMaskingVk}, 4);
  ASSERT_EQ(records.size(), 4u);
  const uint32_t vks[] = {kVkF1 + 8, kVkF1 + 8, kMaskingVk, kMaskingVk};
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "record " << i);
    EXPECT_EQ(records[i].vk_code, vks[i]);
    EXPECT_EQ(records[i].message, i % 2 ? kWmKeyUp : kWmKeyDown);
    EXPECT_TRUE(records[i].flags & kKeyFlagInjected);
  }
}

TEST(LowLevelKeyboardSource, StopsFromAnyThreadAndOnlyOnce) {
  auto hook = std::make_unique<HookThread>();
  ASSERT_EQ(hook->open_error(), "");
  auto stop = hook->stop_handle();
  std::thread([stop] { stop->stop(); }).join();
  EXPECT_TRUE(hook->ended_within(5s));
  EXPECT_EQ(hook->error(), "");
  stop->stop();  // again, and below once the source is gone
  hook.reset();
  stop->stop();
}

TEST(LowLevelKeyboardSource, StoppedBeforeItsFirstWait) {
  auto source = create_low_level_keyboard_source();
  ASSERT_TRUE(source) << source.error();
  auto stop = (*source)->stop_handle();
  stop->stop();
  stop->stop();
  auto next = (*source)->next();
  ASSERT_TRUE(next) << next.error();
  EXPECT_FALSE(next->has_value());

  // The stop it never had to read does not end this thread's next loop.
  source->reset();
  MSG quit;
  EXPECT_FALSE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
}

TEST(LowLevelKeyboardSource, OneHookPerThread) {
  auto first = create_low_level_keyboard_source();
  ASSERT_TRUE(first) << first.error();
  auto second = create_low_level_keyboard_source();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "this thread already has a keyboard hook");
  first->reset();
  auto again = create_low_level_keyboard_source();
  EXPECT_TRUE(again) << again.error();
}

// A multi-line EDIT control in a window of the test thread's own.
class EditWindow {
 public:
  EditWindow() {
    window_.reset(CreateWindowExW(0, L"STATIC", L"tavik typing test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 500,
                                  300, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
    if (!window_) return;
    edit_ = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL, 0,
                            0, 480, 260, window_.get(), nullptr, GetModuleHandleW(nullptr), nullptr);
    SetForegroundWindow(window_.get());
    SetFocus(edit_);
    pump(300ms);
  }

  bool focused() const { return edit_ && GetFocus() == edit_; }

  std::wstring text() const {
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(edit_)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(edit_, text.data(), static_cast<int>(text.size()))));
    return text;
  }

  // Handles this thread's messages (the typed keys among them) for a while.
  static void pump(std::chrono::milliseconds duration) {
    const auto until = std::chrono::steady_clock::now() + duration;
    do {
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
      Sleep(5);
    } while (std::chrono::steady_clock::now() < until);
  }

  // Pumps until the text is `expected` or the time is up; the text then.
  std::wstring wait_for(const std::wstring& expected, std::chrono::milliseconds limit = 5s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (text() != expected && std::chrono::steady_clock::now() < until) pump(20ms);
    return text();
  }

 private:
  WindowOwned window_;
  HWND edit_ = nullptr;  // a child: goes with its window
};

// The key groups the typist makes: one per character, Unicode events of its
// UTF-16 units, a line feed as Shift+Enter.
std::vector<std::vector<KeyStroke>> groups_of(const std::u32string& text) {
  std::vector<std::vector<KeyStroke>> groups;
  for (char32_t c : text) {
    if (c == U'\n') {
      groups.push_back({{kVkShift, kScanLShift, 0, 0},
                        {kVkReturn, kScanEnter, 0, 0},
                        {kVkReturn, kScanEnter, 0, 1},
                        {kVkShift, kScanLShift, 0, 1}});
    } else if (c >= 0x10000) {
      auto high = static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10));
      auto low = static_cast<uint16_t>(0xDC00 + (c & 0x3FF));
      groups.push_back({{0, high, 1, 0}, {0, high, 1, 1}, {0, low, 1, 0}, {0, low, 1, 1}});
    } else {
      auto unit = static_cast<uint16_t>(c);
      groups.push_back({{0, unit, 1, 0}, {0, unit, 1, 1}});
    }
  }
  return groups;
}

TEST(SendInputKeySender, TypesUnicodeTextIntoAnEditControl) {
  EditWindow edit;
  ASSERT_TRUE(edit.focused()) << "the EDIT control did not get the focus";
  auto sender = system_sender();
  ASSERT_TRUE(sender);

  // Accents, CJK, an emoji beyond the BMP (a surrogate pair), a tab and a line break.
  const std::u32string text = U"Crème brûlée, ça coûte 5 €\t日本語 😀\nnext line";
  for (const auto& group : groups_of(text)) {
    ASSERT_EQ(sender->send(group), group.size()) << sender->last_error_text();
    EditWindow::pump(3ms);
  }
  const std::wstring expected = L"Crème brûlée, ça coûte 5 €\t日本語 \U0001F600\r\nnext line";
  EXPECT_EQ(to_utf8(edit.wait_for(expected)), to_utf8(expected));
}

TEST(SendInputKeySender, EachKeyRecordIsOneInputRecord) {
  std::vector<std::vector<INPUT>> calls;
  auto sender = make_send_input_key_sender([&](UINT count, INPUT* inputs, int size) {
    EXPECT_EQ(size, static_cast<int>(sizeof(INPUT)));
    calls.emplace_back(inputs, inputs + count);
    return count;
  });

  struct Case {
    KeyStroke stroke;
    WORD vk, scan;
    DWORD flags;
  };
  const Case cases[] = {
      {{0, 0x00E9, 1, 0}, 0, 0x00E9, KEYEVENTF_UNICODE},
      {{0, 0xD83D, 1, 1}, 0, 0xD83D, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP},
      {{kVkShift, kScanLShift, 0, 0}, kVkShift, kScanLShift, 0},
      {{kVkReturn, kScanEnter, 0, 1}, kVkReturn, kScanEnter, KEYEVENTF_KEYUP},
      {{kMaskingVk, 0, 0, 0}, kMaskingVk, 0, 0},
  };
  std::vector<KeyStroke> group;
  for (const auto& c : cases) group.push_back(c.stroke);
  ASSERT_EQ(sender->send(group), group.size());

  ASSERT_EQ(calls.size(), 1u) << "one group is one SendInput call";
  ASSERT_EQ(calls[0].size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "record " << i);
    const INPUT& input = calls[0][i];
    EXPECT_EQ(input.type, static_cast<DWORD>(INPUT_KEYBOARD));
    EXPECT_EQ(input.ki.wVk, cases[i].vk);
    EXPECT_EQ(input.ki.wScan, cases[i].scan);
    EXPECT_EQ(input.ki.dwFlags, cases[i].flags);
    EXPECT_EQ(input.ki.time, 0u);
    EXPECT_EQ(input.ki.dwExtraInfo, 0u);
  }

  EXPECT_EQ(sender->send({}), 0u);
  EXPECT_EQ(calls.size(), 1u) << "an empty group calls nothing";
}

TEST(SendInputKeySender, ReportsWhatWindowsRefused) {
  UINT accept = 1;
  auto sender = make_send_input_key_sender([&](UINT count, INPUT*, int) {
    if (accept >= count) return count;
    SetLastError(ERROR_ACCESS_DENIED);
    return accept;
  });
  const KeyStroke pair[] = {{0, 0x65E5, 1, 0}, {0, 0x65E5, 1, 1}};

  EXPECT_EQ(sender->send(pair), 1u);
  const std::string text = sender->last_error_text();
  EXPECT_EQ(text.rfind("Windows blocked typing: ", 0), 0u) << text;
  EXPECT_TRUE(text.ends_with(" (os error 5)")) << text;
  EXPECT_GT(text.size(), std::string("Windows blocked typing:  (os error 5)").size())
      << "the system's message is missing";

  accept = 0;
  EXPECT_EQ(sender->send(pair), 0u);
  accept = 2;
  EXPECT_EQ(sender->send(pair), 2u) << "a refusal does not break the sender";
}

}  // namespace
}  // namespace tavik::platform
