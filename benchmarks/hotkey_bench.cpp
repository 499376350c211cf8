// Time from a key event to the push-to-talk handler call, through the hook
// thread, the message channel and the push-to-talk thread. Target: a median
// under 1 ms. "median_us" is the median of all timed key events.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "engine/hotkey_listener.h"
#include "engine/hotkey_thread.h"
#include "engine/keyboard_hook.h"
#include "platform/system.h"
#include "support/display.h"
#include "support/fake_keyboard.h"

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XTest.h>

namespace tavik {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The hook and push-to-talk threads over a source; each handler call is
// stamped and handed to the benchmark thread.
class Pipeline {
 public:
  explicit Pipeline(KeyboardSourceOpener open) {
    auto [messages, receiver] = channel<uint64_t>();
    auto [reply_tx, reply_rx] = channel<HookReply>();
    hook_ = std::thread([ctx = HookThreadContext{messages, std::move(reply_tx), std::move(open)}]() mutable {
      run_hook_thread(std::move(ctx));
    });
    auto reply = reply_rx.recv_for(10s);
    if (!reply || !std::holds_alternative<std::shared_ptr<KeyboardStop>>(*reply)) {
      error_ = reply ? std::get<std::string>(*reply) : "the hook did not reply";
      return;
    }
    auto [tx, rx] = channel<Clock::time_point>();
    calls_ = std::move(rx);
    HotkeyThreadContext ctx{std::move(receiver), [tx = tx](HotkeyEvent) { tx.send(Clock::now()); }, 0xA3, nullptr};
    hotkey_ = std::thread(
        [ctx = std::make_shared<HotkeyThreadContext>(std::move(ctx))] { run_hotkey_thread(std::move(*ctx)); });
    listener_.emplace(std::move(messages), std::get<std::shared_ptr<KeyboardStop>>(*reply));
  }
  ~Pipeline() {
    listener_.reset();
    if (hook_.joinable()) hook_.join();
    if (hotkey_.joinable()) hotkey_.join();
  }
  const std::string& error() const { return error_; }

  // Times Right Ctrl down and up in turn, each from the event to its handler call.
  void run(benchmark::State& state, const std::function<void(bool down)>& press) {
    std::vector<double> micros;
    bool down = true;
    for (auto _ : state) {
      const auto sent = Clock::now();
      press(down);
      auto called = calls_.recv_for(10s);
      if (!called) {
        state.SkipWithError("the handler was not called");
        return;
      }
      const std::chrono::duration<double> latency = *called - sent;
      micros.push_back(latency.count() * 1e6);
      state.SetIterationTime(latency.count());
      down = !down;
    }
    if (!down) {  // leave the key released
      press(false);
      calls_.recv_for(10s);
    }
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) state.counters["median_us"] = micros[micros.size() / 2];
  }

 private:
  std::string error_;
  Receiver<Clock::time_point> calls_;
  std::thread hook_, hotkey_;
  std::optional<HotkeyListener> listener_;
};

void BM_KeyToHandler_ScriptedKeyboard(benchmark::State& state) {
  auto keyboard = std::make_shared<test::FakeKeyboard>();
  Pipeline pipeline(keyboard->opener());
  pipeline.run(state, [&](bool down) {
    keyboard->press({down ? kWmKeyDown : kWmKeyUp, 0xA3, 0x1D, kKeyFlagExtended});
  });
}
BENCHMARK(BM_KeyToHandler_ScriptedKeyboard)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Through a private X server: the key is pressed on its keyboard device and
// read back as an XInput2 raw event.
void BM_KeyToHandler_Xvfb(benchmark::State& state) {
  test::PrivateDisplay display;
  Display* dpy = XOpenDisplay(display.name().c_str());
  XDevice* keyboard = nullptr;
  int n = 0;
  XDeviceInfo* devices = dpy ? XListInputDevices(dpy, &n) : nullptr;
  for (int i = 0; i < n; ++i)
    if (std::strcmp(devices[i].name, "Xvfb keyboard") == 0) keyboard = XOpenDevice(dpy, devices[i].id);
  if (devices) XFreeDeviceList(devices);
  if (!keyboard) {
    state.SkipWithError("no \"Xvfb keyboard\" device");
    if (dpy) XCloseDisplay(dpy);
    return;
  }
  {
    Pipeline pipeline(platform::create_keyboard_source);
    if (!pipeline.error().empty()) {
      state.SkipWithError(pipeline.error().c_str());
    } else {
      pipeline.run(state, [&](bool down) {
        XTestFakeDeviceKeyEvent(dpy, keyboard, 105, down, nullptr, 0, CurrentTime);  // Right Ctrl
        XFlush(dpy);
      });
    }
  }
  XCloseDevice(dpy, keyboard);
  XCloseDisplay(dpy);
}
BENCHMARK(BM_KeyToHandler_Xvfb)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tavik
