/*
 * Checks the thread that turns packed hook words from a channel into Pressed, Released and
 * Interrupted events for the push-to-talk key. Most tests queue every word plus a final Stop and
 * run the thread on the test thread itself, so it returns once Stop is read. RecordingKeySender
 * and the handler write into one Recording, which shows the masking key group in order with the
 * events. The last test spawns the thread and drives it through a HotkeyListener, whose end stops
 * the keyboard hook and the thread.
 */
#include "engine/hotkey_thread.h"


#include <fmt/format.h>
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "engine/hotkey_listener.h"
#include "support/thread_names.h"

namespace tavik {
namespace {

using namespace std::chrono_literals;

// One log for the handler's events and the injected keys, so that their
// order shows.
struct Recording {
  std::mutex mu;
  std::vector<std::string> log;
  void add(std::string entry) {
    std::lock_guard lock(mu);
    log.push_back(std::move(entry));
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mu);
    return std::exchange(log, {});
  }
};

// Writes each group it is given as one entry and reports every stroke as sent; -extra marks a
// stroke that carries a scan code or a character.
class RecordingKeySender : public KeySender {
 public:
  explicit RecordingKeySender(std::shared_ptr<Recording> r) : recording_(std::move(r)) {}
  size_t send(std::span<const KeyStroke> group) override {
    std::string entry = "send";
    for (const KeyStroke& k : group) {
      entry += fmt::format(" {:#x}{}", k.vk, k.key_up ? "-up" : "-down");
      if (k.scan || k.unicode) entry += "-extra";
    }
    recording_->add(entry);
    return group.size();
  }
  std::string last_error_text() override { return {}; }

 private:
  std::shared_ptr<Recording> recording_;
};

HotkeyThreadContext recording_context(HookMessageReceiver messages, uint32_t key, std::shared_ptr<Recording> r) {
  return {std::move(messages), [r](HotkeyEvent e) { r->add(hotkey_event_name(e)); }, key,
          std::make_shared<RecordingKeySender>(r)};
}

HookMessage down(uint32_t vk) { return HookMessage::key(true, vk); }
HookMessage up(uint32_t vk) { return HookMessage::key(false, vk); }

constexpr uint32_t kRCtrl = 0xA3, kLCtrl = 0xA2, kRAlt = 0xA5, kLAlt = 0xA4, kLShift = 0xA0, kRShift = 0xA1;
constexpr uint32_t kLWin = 0x5B, kRWin = 0x5C, kF9 = 0x78, kA = 0x41, kB = 0x42;
// The masking group: a down and an up of key 0xe8 sent together.
const std::string kMask = "send 0xe8-down 0xe8-up";

TEST(HotkeyThread, StateMachine) {
  struct Row {
    const char* what;
    uint32_t key;
    std::vector<HookMessage> messages;
    std::vector<std::string> log;
  };
  // The rows pin down the rules: auto-repeat of the held key gives no second Pressed, every down
  // of another key while held (repeats included) gives one Interrupted, keys held before the press
  // are ignored, a SetHotkey while held interrupts and the old key's release then tells nothing,
  // and the Alt and Windows keys get the masking group before each Pressed but not on repeats.
  const Row rows[] = {
      {"press and release", kRCtrl, {down(kRCtrl), up(kRCtrl)}, {"Pressed", "Released"}},
      {"auto-repeat gives one Pressed",
       kRCtrl,
       {down(kRCtrl), down(kRCtrl), down(kRCtrl), up(kRCtrl)},
       {"Pressed", "Released"}},
      {"key up without key down", kRCtrl, {up(kRCtrl)}, {}},
      {"a second release", kRCtrl, {down(kRCtrl), up(kRCtrl), up(kRCtrl)}, {"Pressed", "Released"}},
      {"other keys alone", kRCtrl, {down(kA), up(kA), down(kLCtrl), up(kLCtrl)}, {}},
      {"AltGr while held interrupts through its right Alt",
       kRCtrl,
       {down(kRCtrl), down(kRAlt), up(kRAlt), up(kRCtrl)},
       {"Pressed", "Interrupted", "Released"}},
      {"right Shift while left Shift is held",
       kLShift,
       {down(kLShift), down(kRShift), up(kRShift), up(kLShift)},
       {"Pressed", "Interrupted", "Released"}},
      {"two other keys, one repeating",
       kRCtrl,
       {down(kRCtrl), down(kA), down(kA), down(kB), up(kA), up(kB), up(kRCtrl)},
       {"Pressed", "Interrupted", "Interrupted", "Interrupted", "Released"}},
      {"another key held before the push-to-talk key",
       kRCtrl,
       {down(kA), down(kRCtrl), up(kA), up(kRCtrl)},
       {"Pressed", "Released"}},
      {"a second hold",
       kF9,
       {down(kF9), up(kF9), down(kF9), down(kA), up(kF9)},
       {"Pressed", "Released", "Pressed", "Interrupted", "Released"}},
      {"SetHotkey while held",
       kRCtrl,
       {down(kRCtrl), HookMessage::set_hotkey(kF9), up(kRCtrl)},
       {"Pressed", "Interrupted"}},
      {"SetHotkey while held, then the new key",
       kRCtrl,
       {down(kRCtrl), HookMessage::set_hotkey(kF9), up(kRCtrl), down(kF9), up(kF9)},
       {"Pressed", "Interrupted", "Pressed", "Released"}},
      {"SetHotkey to the same key while held",
       kRCtrl,
       {down(kRCtrl), HookMessage::set_hotkey(kRCtrl), up(kRCtrl)},
       {"Pressed", "Interrupted"}},
      {"SetHotkey to the same key, not held",
       kRCtrl,
       {HookMessage::set_hotkey(kRCtrl), down(kRCtrl), up(kRCtrl)},
       {"Pressed", "Released"}},
      {"SetHotkey, not held",
       kRCtrl,
       {HookMessage::set_hotkey(kF9), down(kRCtrl), up(kRCtrl), down(kF9), up(kF9)},
       {"Pressed", "Released"}},
      {"left Alt is masked before Pressed",
       kLAlt,
       {down(kLAlt), down(kLAlt), up(kLAlt)},
       {kMask, "Pressed", "Released"}},
      {"right Alt is masked", kRAlt, {down(kRAlt), up(kRAlt)}, {kMask, "Pressed", "Released"}},
      {"left Windows key is masked",
       kLWin,
       {down(kLWin), up(kLWin), down(kLWin), up(kLWin)},
       {kMask, "Pressed", "Released", kMask, "Pressed", "Released"}},
      {"right Windows key is masked",
       kRWin,
       {down(kRWin), down(kA), up(kRWin)},
       {kMask, "Pressed", "Interrupted", "Released"}},
      {"Right Ctrl is not masked", kRCtrl, {down(kRCtrl), up(kRCtrl)}, {"Pressed", "Released"}},
      {"a key that is switched to Alt gets the mask",
       kRCtrl,
       {HookMessage::set_hotkey(kRAlt), down(kRAlt), up(kRAlt)},
       {kMask, "Pressed", "Released"}},
      {"nothing after Stop", kRCtrl, {down(kRCtrl), HookMessage::stop(), up(kRCtrl), down(kRCtrl)}, {"Pressed"}},
  };
  for (const Row& r : rows) {
    auto [sender, receiver] = channel<uint64_t>();
    for (const HookMessage& m : r.messages) sender.send(m.pack());
    // The closing Stop makes run_hotkey_thread return on this thread once it has worked through
    // the queued words.
    sender.send(HookMessage::stop().pack());
    auto recording = std::make_shared<Recording>();
    run_hotkey_thread(recording_context(std::move(receiver), r.key, recording));
    EXPECT_EQ(recording->take(), r.log) << r.what;
  }
}

// The hold is told before the event it goes with, in the same log.
TEST(HotkeyThread, TheHoldFollowsThePushToTalkKeyUntilItIsUpChangedOrUnwatched) {
  struct Row {
    const char* what;
    uint32_t key;
    std::vector<HookMessage> messages;
    std::vector<std::string> log;
  };
  // The hold is told before Pressed and before the masking group, and its end before Released or
  // before the Interrupted of a key change; a thread that stops with the key down still tells up.
  const Row rows[] = {
      {"press, repeat and release", kRCtrl, {down(kRCtrl), down(kRCtrl), up(kRCtrl)},
       {"held", "Pressed", "up", "Released"}},
      {"another key leaves it held", kRCtrl, {down(kRCtrl), down(kA), up(kA), up(kRCtrl)},
       {"held", "Pressed", "Interrupted", "up", "Released"}},
      {"the masking key comes after the hold", kRAlt, {down(kRAlt), up(kRAlt)},
       {"held", kMask, "Pressed", "up", "Released"}},
      {"a change of key while held ends it", kRCtrl, {down(kRCtrl), HookMessage::set_hotkey(kF9), up(kRCtrl)},
       {"held", "Pressed", "up", "Interrupted"}},
      {"a change of key while up tells nothing", kRCtrl, {HookMessage::set_hotkey(kF9), down(kF9), up(kF9)},
       {"held", "Pressed", "up", "Released"}},
      {"the thread ending with the key down ends it", kRCtrl, {down(kRCtrl)}, {"held", "Pressed", "up"}},
  };
  for (const Row& r : rows) {
    auto [sender, receiver] = channel<uint64_t>();
    for (const HookMessage& m : r.messages) sender.send(m.pack());
    sender.send(HookMessage::stop().pack());
    auto recording = std::make_shared<Recording>();
    auto context = recording_context(std::move(receiver), r.key, recording);
    context.on_hold = [recording](bool held) { recording->add(held ? "held" : "up"); };
    run_hotkey_thread(std::move(context));
    EXPECT_EQ(recording->take(), r.log) << r.what;
  }
}

TEST(HotkeyThread, EndsWhenEverySenderIsGoneAndSurvivesAThrowingHandler) {
  auto [sender, receiver] = channel<uint64_t>();
  for (auto m : {down(kRCtrl), up(kRCtrl), down(kRCtrl), up(kRCtrl)}) sender.send(m.pack());
  sender.send(0xFF);  // a word no message packs to is skipped
  // Dropping the only sender lets the thread end after the queued words without any Stop.
  sender.release();
  std::vector<HotkeyEvent> seen;
  HotkeyHandler handler = [&](HotkeyEvent e) {
    seen.push_back(e);
    // Only the first event throws; the three after it still reach the handler.
    if (seen.size() == 1) throw std::runtime_error("engine failure");
  };
  run_hotkey_thread({std::move(receiver), handler, kRCtrl, nullptr});
  EXPECT_EQ(seen,
            (std::vector{HotkeyEvent::Pressed, HotkeyEvent::Released, HotkeyEvent::Pressed, HotkeyEvent::Released}));
}

TEST(HotkeyThread, NoKeySenderMeansNoMaskingKeyButStillPressed) {
  auto [sender, receiver] = channel<uint64_t>();
  sender.send(down(kLAlt).pack());
  sender.send(HookMessage::stop().pack());
  std::vector<HotkeyEvent> seen;
  // With no KeySender the left Alt gets no masking group, yet its press is still reported.
  run_hotkey_thread({std::move(receiver), [&](HotkeyEvent e) { seen.push_back(e); }, kLAlt, nullptr});
  EXPECT_EQ(seen, std::vector{HotkeyEvent::Pressed});
}

TEST(HotkeyListener, SetHotkeyAndStopReachTheSpawnedThread) {
  auto [sender, receiver] = channel<uint64_t>();
  auto events = channel<std::string>();
  auto ended = std::make_shared<std::promise<void>>();
  // Fulfilled when the last copy of the handler is gone.
  std::shared_ptr<void> end_signal(nullptr, [ended](void*) { ended->set_value(); });
  HotkeyHandler handler = [tx = events.first, end_signal](HotkeyEvent e) {
    tx.send(test::current_thread_name() + " " + hotkey_event_name(e));
  };
  // The handler now holds the only copy of end_signal, so ended is set just when the spawned
  // thread lets go of the handler.
  end_signal.reset();
  auto hook_sender = sender;  // stands in for the hook thread's
  // The spawned thread is named tavik-hotkey, which starts every event text below.
  ASSERT_TRUE(spawn_hotkey_thread({std::move(receiver), std::move(handler), kRCtrl, nullptr}).ok());

  struct CountingStop : KeyboardStop {
    int calls = 0;
    void stop() override { ++calls; }
  };
  auto hook_stop = std::make_shared<CountingStop>();
  {
    HotkeyListener listener(std::move(sender), hook_stop);
    hook_sender.send(down(kRCtrl).pack());
    EXPECT_EQ(events.second.recv_for(10s), "tavik-hotkey Pressed");
    // Changing the key while Right Ctrl is held interrupts, as in the state machine rows.
    listener.set_hotkey(kF9);
    EXPECT_EQ(events.second.recv_for(10s), "tavik-hotkey Interrupted");
    HotkeyListener moved = std::move(listener);  // the moved-from handle stops nothing
    hook_sender.send(down(kF9).pack());
    EXPECT_EQ(events.second.recv_for(10s), "tavik-hotkey Pressed");
    // The hook is not stopped while a listener still owns the handle.
    EXPECT_EQ(hook_stop->calls, 0);
  }
  // Both listeners are gone, and the hook was stopped exactly once.
  EXPECT_EQ(hook_stop->calls, 1);
  // Sent after Stop: never delivered, and the thread lets go of its handler.
  hook_sender.send(up(kF9).pack());
  ASSERT_EQ(ended->get_future().wait_for(10s), std::future_status::ready);
  // The F9 release sent after the listener ended produced no event.
  EXPECT_EQ(events.second.try_recv(), std::nullopt);
}

}  // namespace
}  // namespace tavik
