/*
 * Tests the keyboard hook in two layers. keyboard_hook_proc turns one low-level event into a
 * forwarded key message or into nothing. run_hook_thread opens a keyboard source through its
 * context's opener and replies exactly once, with a stop handle or a failure text. It then
 * forwards physical keys as packed words until it is stopped or the source breaks down. The
 * fixture gives the thread the sending ends of both channels and keeps the receiving ends, so a
 * disconnected receiver shows that the thread has ended and let go of its senders.
 */
#include "engine/keyboard_hook.h"


#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "support/fake_keyboard.h"
#include "support/log_capture.h"
#include "support/thread_names.h"

namespace tavik {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t X = kKeyFlagExtended;
constexpr uint32_t I = kKeyFlagInjected;

// Each row runs one event through the hook procedure. Only hook code 0 forwards anything, and
// injected events or a left Ctrl carrying the 0x21D scan are dropped. Generic codes are split into
// sides: Alt and Ctrl by the extended flag (0x12 becomes 0xA4 or 0xA5), Shift by scan (0x2A left,
// 0x36 right).
TEST(KeyboardHookProc, ClassifiesLowLevelEvents) {
  struct Row {
    const char* what;
    int code;
    LowLevelKeyEvent event;
    // nullopt means the hook forwards nothing for this event.
    std::optional<HookMessage> sent;
  };
  // Any message other than the key-down ones counts as a key up, as the 0x102 row shows. Flag bits
  // other than extended and injected are ignored. A code above 0xFFFF passes through unchanged.
  const Row rows[] = {
      {"key down", 0, {kWmKeyDown, 0xA3, 0x1D, X}, HookMessage::key(true, 0xA3)},
      {"key up", 0, {kWmKeyUp, 0xA3, 0x1D, X}, HookMessage::key(false, 0xA3)},
      {"system key down", 0, {kWmSysKeyDown, 0x78, 0x43, 0}, HookMessage::key(true, 0x78)},
      {"system key up", 0, {kWmSysKeyUp, 0x78, 0x43, 0}, HookMessage::key(false, 0x78)},
      {"another message is a key up", 0, {0x102, 0x41, 0x1E, 0}, HookMessage::key(false, 0x41)},
      {"not HC_ACTION", 3, {kWmKeyDown, 0xA3, 0x1D, X}, std::nullopt},
      {"negative code", -1, {kWmKeyDown, 0xA3, 0x1D, X}, std::nullopt},
      {"injected", 0, {kWmKeyDown, 0xA3, 0x1D, X | I}, std::nullopt},
      {"injected up", 0, {kWmKeyUp, 0x41, 0x1E, I}, std::nullopt},
      {"AltGr's left Ctrl", 0, {kWmKeyDown, 0xA2, 0x21D, 0}, std::nullopt},
      {"AltGr's left Ctrl up", 0, {kWmKeyUp, 0xA2, 0x21D, X}, std::nullopt},
      {"a real left Ctrl", 0, {kWmKeyDown, 0xA2, 0x1D, 0}, HookMessage::key(true, 0xA2)},
      {"generic Alt", 0, {kWmSysKeyDown, 0x12, 0x38, 0}, HookMessage::key(true, 0xA4)},
      {"generic Alt, extended", 0, {kWmSysKeyDown, 0x12, 0x38, X}, HookMessage::key(true, 0xA5)},
      {"generic Ctrl", 0, {kWmKeyDown, 0x11, 0x1D, 0}, HookMessage::key(true, 0xA2)},
      {"generic Ctrl, extended", 0, {kWmKeyUp, 0x11, 0x1D, X}, HookMessage::key(false, 0xA3)},
      {"generic Ctrl with AltGr's scan", 0, {kWmKeyDown, 0x11, 0x21D, 0}, HookMessage::key(true, 0xA2)},
      {"generic Shift", 0, {kWmKeyDown, 0x10, 0x2A, 0}, HookMessage::key(true, 0xA0)},
      {"generic Shift, right by scan", 0, {kWmKeyDown, 0x10, 0x36, 0}, HookMessage::key(true, 0xA1)},
      {"Shift ignores the extended flag", 0, {kWmKeyDown, 0x10, 0x2A, X}, HookMessage::key(true, 0xA0)},
      {"other flag bits do not matter", 0, {kWmKeyUp, 0x41, 0x1E, 0xA0}, HookMessage::key(false, 0x41)},
      {"a key without a Windows code", 0, {kWmKeyDown, 0x10069, 0, 0}, HookMessage::key(true, 0x10069)},
  };
  // The row's label is streamed into the failure message so a mismatch names its case.
  for (const Row& r : rows) EXPECT_EQ(keyboard_hook_proc(r.code, r.event), r.sent) << r.what;
}

// Runs a body on a thread of its own that the test can wait for.
class Joinable {
 public:
  // The promise is held through a shared_ptr so that the thread lambda and this object can both
  // reach it, and the future is taken before the thread starts.
  explicit Joinable(std::function<void()> body) {
    auto done = std::make_shared<std::promise<void>>();
    ended_ = done->get_future();
    // The promise is fulfilled only after body returns, so ended() turns true only once the body
    // has finished.
    thread_ = std::thread([body = std::move(body), done] {
      body();
      done->set_value();
    });
  }
  // Joins on destruction, so a test that leaves early still waits for the body to return rather
  // than letting std::thread terminate the process.
  ~Joinable() {
    if (thread_.joinable()) thread_.join();
  }
  // Waits at most 10 s and returns false if the body is still running.
  bool ended() { return ended_.wait_for(10s) == std::future_status::ready; }

 private:
  std::future<void> ended_;
  std::thread thread_;
};

struct HookThreadFixture : ::testing::Test {
  std::shared_ptr<test::FakeKeyboard> keyboard = std::make_shared<test::FakeKeyboard>();
  std::pair<HookMessageSender, HookMessageReceiver> messages = channel<uint64_t>();
  std::pair<Sender<HookReply>, Receiver<HookReply>> reply = channel<HookReply>();

  // Moves the fixture's sending ends into the context, so each test can build only one usable
  // context.
  HookThreadContext context(KeyboardSourceOpener opener) {
    return {std::move(messages.first), std::move(reply.first), std::move(opener)};
  }
  // Returns nullopt if no word arrives within 10 s; otherwise it unpacks the word into a
  // HookMessage.
  std::optional<HookMessage> next_message() {
    auto word = messages.second.recv_for(10s);
    if (!word) return std::nullopt;
    return HookMessage::unpack(*word);
  }
};

TEST_F(HookThreadFixture, RepliesWithItsStopHandleAndForwardsPhysicalKeys) {
  Joinable hook([ctx = context(keyboard->opener())]() mutable { run_hook_thread(std::move(ctx)); });
  // The first reply must come before any key is pressed: it is the thread's stop handle, and the
  // fake keyboard is already open.
  auto answer = reply.second.recv_for(10s);
  ASSERT_TRUE(answer.has_value());
  auto* stop = std::get_if<std::shared_ptr<KeyboardStop>>(&*answer);
  ASSERT_TRUE(stop && *stop);
  EXPECT_TRUE(keyboard->open());

  // Of these five presses only three come out, in order: the injected press and AltGr's left Ctrl
  // are dropped, and the extended generic Alt arrives as 0xA5.
  keyboard->press({kWmKeyDown, 0xA3, 0x1D, X});
  keyboard->press({kWmKeyDown, 0x41, 0x1E, I});   // our own typing
  keyboard->press({kWmKeyDown, 0xA2, 0x21D, 0});  // AltGr's left Ctrl
  keyboard->press({kWmKeyDown, 0x12, 0x38, X});
  keyboard->press({kWmKeyUp, 0xA3, 0x1D, X});
  EXPECT_EQ(next_message(), HookMessage::key(true, 0xA3));
  EXPECT_EQ(next_message(), HookMessage::key(true, 0xA5));
  EXPECT_EQ(next_message(), HookMessage::key(false, 0xA3));

  (*stop)->stop();
  ASSERT_TRUE(hook.ended());
  EXPECT_FALSE(keyboard->open());
  // The thread released its sender: nothing more can arrive.
  EXPECT_EQ(messages.second.recv_for(10s), std::nullopt);
  EXPECT_TRUE(messages.second.disconnected());
}

TEST_F(HookThreadFixture, AHookThatCannotBeInstalledRepliesWhyAndEnds) {
  // An opener that fails stands in for a system on which the hook cannot be installed.
  KeyboardSourceOpener failing = []() -> Result<std::unique_ptr<KeyboardSource>, std::string> {
    return Err(std::string("no X display (DISPLAY is not set)"));
  };
  Joinable hook([ctx = context(failing)]() mutable { run_hook_thread(std::move(ctx)); });
  auto answer = reply.second.recv_for(10s);
  ASSERT_TRUE(answer.has_value());
  ASSERT_TRUE(std::holds_alternative<std::string>(*answer));
  // The thread prefixes the opener's text with "cannot install the keyboard hook: ".
  EXPECT_EQ(std::get<std::string>(*answer), "cannot install the keyboard hook: no X display (DISPLAY is not set)");
  ASSERT_TRUE(hook.ended());
  // After a failed install the thread ends having dropped both of its senders.
  EXPECT_TRUE(reply.second.disconnected());
  EXPECT_TRUE(messages.second.disconnected());
}

// A source that fails after opening ends the thread and closes the keyboard. The reason is logged
// behind the prefix "the keyboard hook stopped: ".
TEST_F(HookThreadFixture, ASourceThatBreaksDownEndsTheThreadWithAWarning) {
  test::LogCapture logs;
  Joinable hook([ctx = context(keyboard->opener())]() mutable { run_hook_thread(std::move(ctx)); });
  // The stop handle must be received first, so the breakdown happens while the thread is
  // forwarding keys.
  ASSERT_TRUE(reply.second.recv_for(10s).has_value());
  keyboard->break_down("the connection to the X display was lost");
  ASSERT_TRUE(hook.ended());
  EXPECT_FALSE(keyboard->open());
  EXPECT_NE(logs.text().find("the keyboard hook stopped: the connection to the X display was lost"), std::string::npos);
}

TEST_F(HookThreadFixture, SpawnedThreadIsNamedTavikHook) {
  auto name = std::make_shared<std::promise<std::string>>();
  auto opener = keyboard->opener();
  // The opener runs on the hook thread itself, so recording the current thread name there reveals
  // the name spawn_hook_thread gave it.
  KeyboardSourceOpener naming = [name, opener] {
    name->set_value(test::current_thread_name());
    return opener();
  };
  ASSERT_TRUE(spawn_hook_thread(context(naming)).ok());
  auto named = name->get_future();
  ASSERT_EQ(named.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(named.get(), "tavik-hook");
  // The reply is still the stop handle, and using it is the only way to end the detached thread.
  auto answer = reply.second.recv_for(10s);
  ASSERT_TRUE(answer.has_value());
  std::get<std::shared_ptr<KeyboardStop>>(*answer)->stop();
  // The detached thread lets go of its sender when it ends.
  EXPECT_EQ(messages.second.recv_for(10s), std::nullopt);
}

}  // namespace
}  // namespace tavik
