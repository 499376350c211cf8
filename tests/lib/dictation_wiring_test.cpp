/*
 * Drives wire_dictation and start_hotkey_threads with fakes in place of the microphone, keyboard
 * hook and typist. Rig gathers these: its platform holds the factory functions the wiring calls,
 * and its callbacks record each engine state name under a mutex. The tests check that a valid
 * hotkey starts the worker, hook and hotkey threads and that a key press starts recording. They
 * also check that each kind of setup failure logs exactly one error while the engine is still
 * built, and that a hook opening after its start wait closes itself. The last test checks that the
 * text of a recording ended by the length limit waits for the held key before it is typed.
 */
#include "lib/dictation_wiring.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "engine/engine_fakes.h"
#include "engine/keyboard_typer.h"
#include "support/eventually.h"
#include "support/fake_keyboard.h"
#include "support/log_capture.h"
#include "support/thread_names.h"

namespace tavik {
namespace {

using namespace std::chrono_literals;

// Fields touched from several threads (opens, states) are guarded by mu; mic and keyboard are
// shared pointers, so the factories and the test see the same fake.
struct Rig {
  std::shared_ptr<test::FakeMic> mic = std::make_shared<test::FakeMic>();
  std::shared_ptr<test::FakeKeyboard> keyboard = std::make_shared<test::FakeKeyboard>();
  std::mutex mu;
  std::vector<std::string> states;
  int opens = 0;
  DictationPlatform platform;

  Rig() {
    // Every recorder is built on the rig's one mic, so the test can watch is_running on it.
    platform.make_recorder = [mic = mic](LevelListener) -> std::unique_ptr<Recorder> {
      return std::make_unique<test::FakeRecorder>(mic);
    };
    // By default no typist can be made, so tests that keep this run with typing unavailable.
    platform.make_typer = []() -> Result<std::unique_ptr<Typer>, TypeError> {
      return Err(TypeError::failed("no typist"));
    };
    // Counts each keyboard open under mu before delegating, which lets the unknown-key check prove
    // that no keyboard was opened.
    platform.open_keyboard = [this, open = keyboard->opener()]() {
      std::lock_guard lock(mu);
      ++opens;
      return open();
    };
  }
  // The callbacks, in order: the state listener records names, the level listener does nothing,
  // and the transcriber returns empty text.
  DictationCallbacks callbacks() {
    return {[this](const EngineState& s) {
              std::lock_guard lock(mu);
              states.push_back(s.name());
            },
            [](float) {}, [](std::vector<uint8_t>) -> Result<std::string, ApiError> { return std::string(); }};
  }
};

TEST(DictationWiring, AValidKeyStartsWorkerHookAndHotkeyThreadsAndDrivesTheEngine) {
  Rig rig;
  test::LogCapture log;
  Dictation d = wire_dictation(rig.callbacks(), "KEY_RIGHTCTRL", rig.platform);
  ASSERT_TRUE(d.hotkey.has_value());
  // Each thread names itself once it runs.
  for (const char* n : {"tavik-worker", "tavik-hook", "tavik-hotkey"}) {
    // Each name must appear exactly once, which also rules out a thread started twice; polling for
    // up to 3 s allows for threads that name themselves only after they start.
    EXPECT_TRUE(test::eventually([n] { return test::thread_names().count(n) == 1; }, 3s)) << n;
  }

  // Sends the hotkey's key-down through the fake keyboard; the engine must then start the mic and
  // be Listening.
  rig.keyboard->press({kWmKeyDown, 0xA3, 0x1D, kKeyFlagExtended});
  ASSERT_TRUE(test::eventually([&] { return rig.mic->is_running(); }, 3s));
  EXPECT_TRUE(d.engine->current_state().is<EngineState::Listening>());

  // The worker thread is not awaited here, because the engine in d still exists.
  d.hotkey.reset();  // releasing the listener stops both key threads
  ASSERT_TRUE(test::eventually([&] { return !rig.keyboard->open(); }, 3s));
  EXPECT_TRUE(test::eventually(
      [] {
        auto n = test::thread_names();
        return n.count("tavik-hook") == 0 && n.count("tavik-hotkey") == 0;
      },
      3s))
      << [] {
           std::string all;
           for (auto& n : test::thread_names()) all += n + " ";
           return all;
         }();
}

TEST(DictationWiring, KeysThatCannotBeSetUpAreLoggedAndThePipelineRunsOn) {
  struct Row {
    const char* hotkey;
    std::function<void(Rig&)> setup;
    const char* logged;
  };
  // Each row gives a hotkey, a change to the rig that breaks setup, and the one error line
  // expected.
  const Row rows[] = {
      {"KEY_NOPE", [](Rig&) {}, "unknown key \"KEY_NOPE\""},
      {"KEY_F9",
       [](Rig& r) {
         r.platform.open_keyboard = []() -> Result<std::unique_ptr<KeyboardSource>, std::string> {
           return Err(std::string("no X display"));
         };
       },
       "hotkey error: cannot install the keyboard hook: no X display"},
      {"KEY_F9",
       [](Rig& r) {
         // The hook waits only 50 ms for the keyboard, while the opener takes 300 ms, so the start
         // times out.
         r.platform.hook_start_wait = 50ms;
         r.platform.open_keyboard = [open = r.keyboard->opener()] {
           std::this_thread::sleep_for(300ms);
           return open();
         };
       },
       "hotkey error: the keyboard hook did not start"},
  };
  for (const auto& row : rows) {
    Rig rig;
    row.setup(rig);
    test::LogCapture log;
    Dictation d = wire_dictation(rig.callbacks(), row.hotkey, rig.platform);
    EXPECT_FALSE(d.hotkey.has_value()) << row.logged;
    ASSERT_NE(d.engine, nullptr);
    std::vector<test::LogLine> lines;
    // Only Error lines are kept, because other levels may also be logged during setup.
    for (auto& l : log.lines()) {
      if (l.level == log::Level::Error) lines.push_back(l);
    }
    ASSERT_EQ(lines.size(), 1u) << row.logged;
    EXPECT_EQ(lines[0].level, log::Level::Error);
    EXPECT_EQ(lines[0].target, "tavik_lib");
    EXPECT_EQ(lines[0].message, row.logged);
  }
  // A fresh rig is needed because each row's rig ends with its loop pass; this one proves that an
  // unknown key is rejected before the keyboard opener runs.
  Rig unknown;
  (void)wire_dictation(unknown.callbacks(), "KEY_NOPE", unknown.platform);
  EXPECT_EQ(unknown.opens, 0) << "an unknown key opens no keyboard";
}

TEST(DictationWiring, AHookThatRepliesTooLateEndsItself) {
  Rig rig;
  // The same 50 ms wait against a 200 ms open, but through start_hotkey_threads directly, so the
  // late hook itself can be watched.
  rig.platform.hook_start_wait = 50ms;
  rig.platform.open_keyboard = [open = rig.keyboard->opener()] {
    std::this_thread::sleep_for(200ms);
    return open();
  };
  test::LogCapture log;
  auto listener = start_hotkey_threads(
      "KEY_F9", [](HotkeyEvent) {}, rig.platform);
  ASSERT_FALSE(listener.ok());
  // 300 ms outlasts the 200 ms open, so by now the late hook has opened the keyboard and must have
  // closed it again.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(rig.keyboard->open());
  EXPECT_TRUE(test::eventually([] { return test::thread_names().count("tavik-hook") == 0; }, 3s));
}

// A keyboard whose Right Ctrl the test holds: while it is down the sender
// holds every character back, as the X sender does for a held modifier.
struct HeldCtrl {
  // mu guards every field: down is the key state the test sets, held_back counts refused sends,
  // and typed gathers accepted characters.
  std::mutex mu;
  bool down = false;
  int held_back = 0;
  std::string typed;
  bool is_down() {
    std::lock_guard lock(mu);
    return down;
  }
};

class CtrlSensitiveSender final : public KeySender {
 public:
  explicit CtrlSensitiveSender(std::shared_ptr<HeldCtrl> ctrl) : ctrl_(std::move(ctrl)) {}
  // Under the shared lock: while down, it refuses the whole group and counts the refusal;
  // otherwise it appends the character of each unicode key-down stroke, carried in scan, and
  // reports every stroke sent.
  size_t send(std::span<const KeyStroke> group) override {
    std::lock_guard lock(ctrl_->mu);
    held_ = ctrl_->down;
    if (held_) {
      ++ctrl_->held_back;
      return 0;
    }
    for (const KeyStroke& k : group) {
      if (k.unicode && !k.key_up) ctrl_->typed += static_cast<char>(k.scan);
    }
    return group.size();
  }
  std::string last_error_text() override { return "a modifier key is held down"; }
  // Reports whether the last send was refused because the key was down, from held_ as set by that
  // send.
  bool held_back_for_modifiers() override { return held_; }

 private:
  std::shared_ptr<HeldCtrl> ctrl_;
  bool held_ = false;
};

// Held past the maximum length, the key's hold is no stuck modifier: the
// text goes in once the key is up, however long the hold lasts.
TEST(DictationWiring, TextOfARecordingEndedByTheLimitIsTypedOnceTheHeldKeyIsUp) {
  Rig rig;
  auto ctrl = std::make_shared<HeldCtrl>();
  static constexpr auto kPatience = std::chrono::milliseconds(50);
  // A 0.05 s limit ends the recording while the key is still held.
  rig.platform.limits.max_recording_seconds = 0.05f;
  // A detector that calls every frame voiced, so the short recording is treated as speech.
  rig.platform.make_detector = [] {
    struct AllSpeech final : VoiceDetector {
      bool is_voiced(std::span<const int16_t>) override { return true; }
    };
    return std::unique_ptr<VoiceDetector>(std::make_unique<AllSpeech>());
  };
  rig.platform.make_typer = [ctrl]() -> Result<std::unique_ptr<Typer>, TypeError> {
    // A real KeyboardTyper over the Ctrl-aware sender, with a default Sleep and the 50 ms
    // patience.
    return std::unique_ptr<Typer>(
        std::make_unique<KeyboardTyper>(std::make_unique<CtrlSensitiveSender>(ctrl), KeyboardTyper::Sleep{}, kPatience));
  };
  auto callbacks = rig.callbacks();
  // Transcription returns "hello"; the expected "hello " later shows the typist adding a trailing
  // space.
  callbacks.transcriber = [](std::vector<uint8_t>) -> Result<std::string, ApiError> { return std::string("hello"); };
  Dictation d = wire_dictation(std::move(callbacks), "KEY_RIGHTCTRL", rig.platform);
  ASSERT_TRUE(d.hotkey.has_value());

  {
    std::lock_guard lock(ctrl->mu);
    // Set before the press, so the sender refuses everything while the hotkey is down.
    ctrl->down = true;
  }
  rig.keyboard->press({kWmKeyDown, 0xA3, 0x1D, kKeyFlagExtended});
  // The limit ends the recording and the text reaches the typist, which the
  // held key holds back.
  ASSERT_TRUE(test::eventually(
      [&] {
        std::lock_guard lock(ctrl->mu);
        return ctrl->held_back > 0;
      },
      20s));
  // The limit, not a key-up, has stopped the mic.
  EXPECT_FALSE(rig.mic->is_running());
  // Many times the patience: a typist that counted the hold would give up.
  std::this_thread::sleep_for(kPatience * 10);
  {
    std::lock_guard lock(ctrl->mu);
    ctrl->down = false;
  }
  // The sender's block is lifted first, then the key-up is sent.
  rig.keyboard->press({kWmKeyUp, 0xA3, 0x1D, kKeyFlagExtended});

  ASSERT_TRUE(test::eventually(
      [&] {
        std::lock_guard lock(ctrl->mu);
        return ctrl->typed == "hello ";
      },
      20s));
  ASSERT_TRUE(test::eventually([&] { return d.engine->current_state().is<EngineState::Idle>(); }, 20s));
  std::lock_guard lock(rig.mu);
  // From press to finish, only these three states are reported.
  EXPECT_EQ(rig.states, (std::vector<std::string>{"listening", "transcribing", "idle"}));
}

}  // namespace
}  // namespace tavik
