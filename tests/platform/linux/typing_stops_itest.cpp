// A stop signal (Ctrl+Z in the terminal that runs the program: SIGTSTP to
// its process group) while a long text is typed: the stopped typist never
// holds the X server, so every other client goes on, and after SIGCONT the
// text arrives whole. The typist runs in a process of its own.
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "support/child_process.h"
#include "support/display.h"
#include "support/entry_window.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace tavik {
namespace {

using namespace std::chrono_literals;

char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto close = all.rfind(')');
  return close == std::string::npos || close + 2 >= all.size() ? '?' : all[close + 2];
}

// One round trip to the X server from another client, within `limit`.
bool round_trip(xcb_connection_t* conn, std::chrono::milliseconds limit) {
  auto cookie = xcb_get_input_focus(conn);
  xcb_flush(conn);
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (xcb_poll_for_reply(conn, cookie.sequence, &reply, &error)) {
      free(reply);
      free(error);
      return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || xcb_connection_has_error(conn)) return false;
    pollfd fd{xcb_get_file_descriptor(conn), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left.count()));
  }
}

TEST(TypingStops, AStopWhileALongTextTypesLeavesTheDisplayUsableAndTypingGoesOnAfterTheContinue) {
  test::TempDir runtime;
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  test::PrivateDisplay display;
  test::PrivateSessionBus bus;
  test::EntryWindow window;
  std::string text;
  for (int i = 0; i < 12; ++i) {
    text += "Line " + std::to_string(i) +
            ": caf\xc3\xa9 \xce\xb1\xce\xb2\xce\xb3 \xe6\x97\xa5\xe6\x9c\xac \xd0\x96\xd0\xb8 "
            "\xe2\x82\xac ok \xf0\x9f\x91\x8d ";
  }
  const auto file = runtime.path() / "text";
  std::ofstream(file, std::ios::binary) << text;
  test::ChildProcess typist({TAVIK_TYPE_TEXT, file.string()}, {}, std::nullopt, false);

  // The child makes its process group itself, after the fork.
  ASSERT_TRUE(test::eventually([&] { return getpgid(typist.pid()) == typist.pid(); }, 20s, 1ms));
  xcb_connection_t* other = xcb_connect(display.name().c_str(), nullptr);
  ASSERT_FALSE(xcb_connection_has_error(other));
  // Stops at random moments, many of them: a stop lands inside a hold (a
  // fraction of a millisecond per character) now and then unless stops are
  // kept out of holds.
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> pause_us(0, 4000);
  int stops = 0;
  for (; stops < 300 && typist.running(); ++stops) {
    std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
    kill(-typist.pid(), SIGTSTP);  // to its process group, as the terminal's Ctrl+Z
    ASSERT_TRUE(test::eventually([&] { return process_state(typist.pid()) == 'T' || !typist.running(); }, 20s, 1ms))
        << "the typist did not stop";
    ASSERT_TRUE(round_trip(other, 5s)) << "the display froze while the typist was stopped (stop " << stops << ")";
    kill(-typist.pid(), SIGCONT);
  }
  EXPECT_GT(stops, 10);
  EXPECT_EQ(typist.wait(120s), 0);
  EXPECT_EQ(window.wait_for_text(text), text);
  xcb_disconnect(other);
}

}  // namespace
}  // namespace tavik
