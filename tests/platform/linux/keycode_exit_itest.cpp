// The program's own exits give every borrowed keycode back. A process whose
// exit has begun binds none again, hence a binary of its own.
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "core/exit_tasks.h"
#include "platform/keystroke.h"
#include "platform/linux/borrowed_keycodes.h"
#include "platform/linux/xtest_key_sender.h"
#include "support/display.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

// Last: Xlib's macros clash with GoogleTest's names.
#include "keymap_observer.h"

namespace tavik::platform {
namespace {

namespace fs = std::filesystem;

bool some_thread_named(const std::string& name) {
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::string comm;
    std::getline(std::ifstream(task.path() / "comm"), comm);
    if (comm == name) return true;
  }
  return false;
}

TEST(ExitGivesKeycodesBack, AtOnceWithTheRecordAndNoneIsBoundAfter) {
  test::TempDir runtime;
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  test::PrivateDisplay display;
  test::KeymapObserver observer;
  ASSERT_TRUE(observer.ok());
  const auto empty_before = observer.empty_keycodes();

  auto sender = create_xtest_key_sender();
  ASSERT_TRUE(sender.ok()) << sender.error();
  const KeyStroke keys[] = {{0, 0xE9, 1, 0}, {0, 0xE9, 1, 1}, {0, 0x20AC, 1, 0}, {0, 0x20AC, 1, 1}};
  ASSERT_EQ((*sender)->send(keys), 4u) << (*sender)->last_error_text();
  EXPECT_EQ(empty_before.size() - observer.empty_keycodes().size(), 2u) << "bound until they settle";
  EXPECT_TRUE(fs::exists(keycode_record_path(runtime.path(), getpid())));
  EXPECT_TRUE(test::eventually([] { return some_thread_named("tavik-keycodes"); }))
      << "the thread that gives keycodes back later has a name";

  run_exit_tasks();  // what Quit, a stop signal and a fatal stop run
  EXPECT_EQ(observer.empty_keycodes(), empty_before);
  EXPECT_FALSE(fs::exists(keycode_record_path(runtime.path(), getpid())));

  const KeyStroke more[] = {{0, 0xF8, 1, 0}, {0, 0xF8, 1, 1}};
  EXPECT_EQ((*sender)->send(more), 0u);
  EXPECT_EQ((*sender)->last_error_text(), "the program is ending");
  EXPECT_EQ(observer.empty_keycodes(), empty_before);
}

}  // namespace
}  // namespace tavik::platform
