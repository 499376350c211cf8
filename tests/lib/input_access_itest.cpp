// What the access check reports on X displays that lack what the keyboard
// hook or the key sender needs.

#include <stdlib.h>

#include <gtest/gtest.h>

#include "commands/app_state.h"
#include "engine/engine_fakes.h"
#include "engine/named_thread.h"
#include "lib/dictation_wiring.h"
#include "setup/access_check.h"
#include "support/child_process.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace tavik {
namespace {

using namespace std::chrono_literals;

TEST(InputAccess, TheLinuxCheckReportsTheHookAndTheSenderThatRun) {
  test::TempDir runtime;
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);  // the record of borrowed keycodes
  struct Row {
    const char* what;
    std::vector<std::string> xvfb_args;
    bool hook;  // Xvfb cannot go without XInput: the hook's opener fails instead
    uint64_t keyboards;
    bool can_type;
  };
  const Row rows[] = {
      {"everything there", {}, true, 1, true},
      {"no keyboard hook", {}, false, 0, true},
      {"no XTest", {"-extension", "XTEST"}, true, 1, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<std::string> argv{"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset"};
    argv.insert(argv.end(), r.xvfb_args.begin(), r.xvfb_args.end());
    test::ChildProcess xvfb(argv, {}, 3);
    auto number = xvfb.read_line(20s);
    ASSERT_TRUE(number && !number->empty());
    setenv("DISPLAY", (":" + *number).c_str(), 1);

    DictationPlatform platform = system_dictation_platform();
    platform.make_recorder = [](LevelListener) -> std::unique_ptr<Recorder> {
      return std::make_unique<test::FakeRecorder>(std::make_shared<test::FakeMic>());
    };
    if (!r.hook) {
      platform.open_keyboard = []() -> Result<std::unique_ptr<KeyboardSource>, std::string> {
        return Err(std::string("the X server has no XInput 2.1"));
      };
    }
    {
      Dictation d = wire_dictation({}, "KEY_RIGHTCTRL", platform);
      Permissions p = readiness_probe("KEY_RIGHTCTRL", std::nullopt, input_access(d.hotkey, d.can_type));
      EXPECT_EQ(p.keyboards, r.keyboards);
      EXPECT_EQ(p.ready, r.keyboards > 0);
      EXPECT_EQ(p.can_type, r.can_type);
      EXPECT_EQ(d.hotkey.has_value(), r.keyboards > 0);
    }
    // Every connection to the display closes before it goes: Xlib ends the
    // process when the server of an open one dies.
    EXPECT_TRUE(test::eventually([] { return running_named_threads() == 0; }, 20s));
  }
}

}  // namespace
}  // namespace tavik
