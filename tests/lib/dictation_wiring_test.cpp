#include "lib/dictation_wiring.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "engine/engine_fakes.h"
#include "support/eventually.h"
#include "support/fake_keyboard.h"
#include "support/log_capture.h"
#include "support/thread_names.h"

namespace tavik {
namespace {

using namespace std::chrono_literals;

struct Rig {
  std::shared_ptr<test::FakeMic> mic = std::make_shared<test::FakeMic>();
  std::shared_ptr<test::FakeKeyboard> keyboard = std::make_shared<test::FakeKeyboard>();
  std::mutex mu;
  std::vector<std::string> states;
  int opens = 0;
  DictationPlatform platform;

  Rig() {
    platform.make_recorder = [mic = mic](LevelListener) -> std::unique_ptr<Recorder> {
      return std::make_unique<test::FakeRecorder>(mic);
    };
    platform.make_typer = []() -> Result<std::unique_ptr<Typer>, TypeError> {
      return Err(TypeError::failed("no typist"));
    };
    platform.open_keyboard = [this, open = keyboard->opener()]() {
      std::lock_guard lock(mu);
      ++opens;
      return open();
    };
  }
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
    EXPECT_TRUE(test::eventually([n] { return test::thread_names().count(n) == 1; }, 3s)) << n;
  }

  rig.keyboard->press({kWmKeyDown, 0xA3, 0x1D, kKeyFlagExtended});
  ASSERT_TRUE(test::eventually([&] { return rig.mic->is_running(); }, 3s));
  EXPECT_TRUE(d.engine->current_state().is<EngineState::Listening>());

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
    for (auto& l : log.lines()) {
      if (l.level == log::Level::Error) lines.push_back(l);
    }
    ASSERT_EQ(lines.size(), 1u) << row.logged;
    EXPECT_EQ(lines[0].level, log::Level::Error);
    EXPECT_EQ(lines[0].target, "tavik_lib");
    EXPECT_EQ(lines[0].message, row.logged);
  }
  Rig unknown;
  (void)wire_dictation(unknown.callbacks(), "KEY_NOPE", unknown.platform);
  EXPECT_EQ(unknown.opens, 0) << "an unknown key opens no keyboard";
}

TEST(DictationWiring, AHookThatRepliesTooLateEndsItself) {
  Rig rig;
  rig.platform.hook_start_wait = 50ms;
  rig.platform.open_keyboard = [open = rig.keyboard->opener()] {
    std::this_thread::sleep_for(200ms);
    return open();
  };
  test::LogCapture log;
  auto listener = start_hotkey_threads(
      "KEY_F9", [](HotkeyEvent) {}, rig.platform);
  ASSERT_FALSE(listener.ok());
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(rig.keyboard->open());
  EXPECT_TRUE(test::eventually([] { return test::thread_names().count("tavik-hook") == 0; }, 3s));
}

}  // namespace
}  // namespace tavik
