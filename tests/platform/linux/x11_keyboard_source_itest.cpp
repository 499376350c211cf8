// The keyboard hook on a private X server: keys pressed through the server's
// own keyboard device count, the same keys injected through XTest do not.

#include <stdlib.h>

#include <gtest/gtest.h>

#include <cstring>

#include <fmt/format.h>
#include <thread>

#include "engine/hotkey_listener.h"
#include "engine/hotkey_thread.h"
#include "engine/keyboard_hook.h"
#include "platform/linux/x11_keyboard_source.h"
#include "support/display.h"
#include "support/x11_client/x11_client.h"

namespace tavik {
namespace {

using namespace std::chrono_literals;

constexpr unsigned kRightCtrl = test::kXKeyRightCtrl, kRightAlt = test::kXKeyRightAlt, kF9 = test::kXKeyF9,
                   kA = test::kXKeyA, kRightShift = test::kXKeyRightShift;
using KeyPresser = test::X11Client;

// The masking key as the push-to-talk thread sends it, recorded in line with the events.
class RecordingKeySender : public KeySender {
 public:
  explicit RecordingKeySender(Sender<std::string> log) : log_(std::move(log)) {}
  size_t send(std::span<const KeyStroke> group) override {
    if (group.size() == 2 && group[0] == KeyStroke{kMaskingVk, 0, 0, 0} && group[1] == KeyStroke{kMaskingVk, 0, 0, 1})
      log_.send("masking key");
    else
      log_.send("other keys");
    return group.size();
  }
  std::string last_error_text() override { return {}; }

 private:
  Sender<std::string> log_;
};

using Log = std::vector<std::string>;

// The hook thread's messages pass through a relay that writes down each key
// before the push-to-talk thread gets it, so that a test sees exactly which
// keys came through and which events they made.
class X11KeyboardHook : public ::testing::Test {
 protected:
  void SetUp() override {
    presser_ = std::make_unique<KeyPresser>(display_.name());
    ASSERT_TRUE(presser_->ready()) << "no \"Xvfb keyboard\" device";

    auto [messages, hook_rx] = channel<uint64_t>();
    auto [reply_tx, reply_rx] = channel<HookReply>();
    hook_ = std::thread([ctx = HookThreadContext{messages, std::move(reply_tx), create_x11_keyboard_source}]() mutable {
      run_hook_thread(std::move(ctx));
    });
    auto reply = reply_rx.recv_for(10s);
    ASSERT_TRUE(reply.has_value());
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<KeyboardStop>>(*reply)) << std::get<std::string>(*reply);

    auto [relay_tx, relay_rx] = channel<uint64_t>();
    auto [keys_tx, keys_rx] = channel<std::string>();
    keys_ = std::move(keys_rx);
    relay_ = std::thread([in = std::move(hook_rx), out = std::move(relay_tx), keys = std::move(keys_tx)]() mutable {
      while (auto word = in.recv()) {
        auto message = HookMessage::unpack(*word);
        if (auto* key = message ? std::get_if<HookMessage::Key>(&message->value) : nullptr)
          keys.send(fmt::format("{} {:#x}", key->down ? "down" : "up", key->vk));
        out.send(*word);
      }
    });

    auto [events_tx, events_rx] = channel<std::string>();
    events_ = std::move(events_rx);
    HotkeyThreadContext ctx{std::move(relay_rx), [tx = events_tx](HotkeyEvent e) { tx.send(hotkey_event_name(e)); },
                            0xA3, std::make_shared<RecordingKeySender>(events_tx)};
    hotkey_ = std::thread(
        [ctx = std::make_shared<HotkeyThreadContext>(std::move(ctx))] { run_hotkey_thread(std::move(*ctx)); });
    listener_.emplace(std::move(messages), std::get<std::shared_ptr<KeyboardStop>>(*reply));
  }

  void TearDown() override { stop(); }

  void stop() {
    listener_.reset();
    for (std::thread* t : {&hook_, &relay_, &hotkey_})
      if (t->joinable()) t->join();
  }

  // Every key that came through since the last call: taps a marker key and
  // collects up to it.
  Log keys() {
    presser_->physical_tap(kMarker);
    Log got;
    while (auto key = keys_.recv_for(10s)) {
      if (*key == "down 0x7b") continue;
      if (*key == "up 0x7b") return got;
      got.push_back(*key);
    }
    got.push_back("(the marker key never came)");
    return got;
  }

  // The next n entries of the push-to-talk thread's log.
  Log events(size_t n) {
    Log got;
    while (got.size() < n) {
      auto entry = events_.recv_for(10s);
      if (!entry) break;
      got.push_back(*entry);
    }
    return got;
  }

  static constexpr unsigned kMarker = 96;  // F12

  test::PrivateDisplay display_;
  std::unique_ptr<KeyPresser> presser_;
  Receiver<std::string> keys_, events_;
  std::thread hook_, relay_, hotkey_;
  std::optional<HotkeyListener> listener_;
};

TEST_F(X11KeyboardHook, PhysicalKeysDriveThePushToTalkKeyAndInjectedOnesDoNot) {
  KeyPresser& k = *presser_;

  // Right Ctrl, interrupted by another key.
  k.physical(kRightCtrl, true);
  k.physical_tap(kA);
  k.physical(kRightCtrl, false);
  EXPECT_EQ(keys(), (Log{"down 0xa3", "down 0x41", "up 0x41", "up 0xa3"}));
  EXPECT_EQ(events(3), (Log{"Pressed", "Interrupted", "Released"}));

  // Injected: neither the key itself nor another key while it is held.
  k.injected_tap(kRightCtrl);
  k.physical(kRightCtrl, true);
  k.injected_tap(kA);
  k.physical(kRightCtrl, false);
  EXPECT_EQ(keys(), (Log{"down 0xa3", "up 0xa3"}));
  EXPECT_EQ(events(2), (Log{"Pressed", "Released"}));

  // F9, changed to at run time.
  listener_->set_hotkey(0x78);
  k.injected_tap(kF9);
  k.physical(kF9, true);
  k.physical_tap(kRightShift);
  k.physical(kF9, false);
  k.physical_tap(kRightCtrl);  // no longer the key
  EXPECT_EQ(keys(), (Log{"down 0x78", "down 0xa1", "up 0xa1", "up 0x78", "down 0xa3", "up 0xa3"}));
  EXPECT_EQ(events(3), (Log{"Pressed", "Interrupted", "Released"}));

  // Right Alt gets the masking key before Pressed.
  listener_->set_hotkey(0xA5);
  k.injected_tap(kRightAlt);
  k.physical(kRightAlt, true);
  k.physical_tap(kA);
  k.physical(kRightAlt, false);
  EXPECT_EQ(keys(), (Log{"down 0xa5", "down 0x41", "up 0x41", "up 0xa5"}));
  EXPECT_EQ(events(4), (Log{"masking key", "Pressed", "Interrupted", "Released"}));

  // Stopped: every thread ends, and nothing more is reported.
  stop();
  k.physical_tap(kRightAlt);
  EXPECT_EQ(events_.try_recv(), std::nullopt);
  EXPECT_EQ(keys_.try_recv(), std::nullopt);
}

TEST(X11KeyboardSourceOpen, WithoutADisplayTheHookRepliesWhy) {
  const char* saved = getenv("DISPLAY");
  std::string restore = saved ? saved : "";
  unsetenv("DISPLAY");
  auto [messages, receiver] = channel<uint64_t>();
  auto [reply_tx, reply_rx] = channel<HookReply>();
  run_hook_thread({std::move(messages), std::move(reply_tx), create_x11_keyboard_source});
  auto reply = reply_rx.recv_for(10s);
  if (saved) setenv("DISPLAY", restore.c_str(), 1);
  ASSERT_TRUE(reply.has_value());
  ASSERT_TRUE(std::holds_alternative<std::string>(*reply));
  EXPECT_EQ(std::get<std::string>(*reply), "cannot install the keyboard hook: no X display (DISPLAY is not set)");
}

}  // namespace
}  // namespace tavik
