// The indicator pill's own CPU cost on a private display, without microphone,
// key or server: the real shell and embedded page, the indicator shown as
// while listening, then, as the microphone thread does, a speech-like level
// emitted every 33 ms. Reports the whole process family's CPU (the web view's
// processes included) in % of a core, for the pill shown without a level and
// with the level flowing, and how the latter splits by thread. Used by
// scripts/measure-dictation.sh.
//   tavik_pill_measure [seconds with the level]   (default 10)

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "commands/router.h"
#include "core/task_runtime.h"
#include "lib/context/app_context.h"
#include "lib/context/asset_table.h"
#include "platform/system.h"
#include "support/display.h"
#include "support/process_family.h"
#include "windows/indicator.h"
#include "windows/indicator_window.h"

using namespace tavik;
using namespace std::chrono_literals;

namespace {

// Syllables of 180 ms at varying loudness, a pause of 300 ms every 1.2 s:
// the beak is always on the move, as it is while somebody speaks.
float speech_like_level(int tick) {
  const double t = tick * 0.033;
  if (std::fmod(t, 1.5) > 1.2) return 0.02f;
  const int syllable = static_cast<int>(t / 0.18);
  const double loudness = 0.3 + 0.5 * ((syllable * 7919 % 101) / 100.0);
  return static_cast<float>(loudness * std::fabs(std::sin(M_PI * std::fmod(t, 0.18) / 0.18)));
}

struct Share {
  double percent;
  std::map<std::string, int64_t> by_thread;
};

// The family's CPU over `span`, while `during` runs on this thread.
// The display and the bus are this process's children too, but not the program's.
template <typename F>
Share cpu_over(std::chrono::steady_clock::duration span, const std::set<pid_t>& desktop, F during) {
  std::map<std::string, int64_t> before, after;
  const auto start = std::chrono::steady_clock::now();
  const int64_t used_before = test::family_cpu_ns(getpid(), &before, desktop);
  during(start + span);
  const int64_t used = test::family_cpu_ns(getpid(), &after, desktop) - used_before;
  const double elapsed = static_cast<double>((std::chrono::steady_clock::now() - start).count());
  for (auto& [name, ns] : after) ns -= before[name];
  return {100.0 * static_cast<double>(used) / elapsed, std::move(after)};
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  test::PrivateDisplay display;
  test::PrivateSessionBus bus;
  const std::set<pid_t> desktop{display.pid(), bus.pid()};

  TaskRuntime runtime;
  CommandDispatcher commands(runtime);
  auto context = build_context(embedded_asset_table()).value();
  std::atomic<bool> loaded{false};
  platform::ShellConfig config;
  config.assets = context.assets;
  config.on_page_loaded = [&](std::string_view label) {
    if (label == "indicator") loaded = true;
  };
  auto made = platform::create_desktop_shell(config);
  if (!made) {
    std::fprintf(stderr, "no shell: %s\n", made.error().c_str());
    return 1;
  }
  std::shared_ptr<platform::DesktopShell> shell = std::move(made).value();
  CommandRouter router(*shell, context.command_access, commands);
  shell->set_invoke_handler([&](Invocation inv) { router.route(std::move(inv)); });
  auto indicator = Indicator::create(shell);

  std::thread driver([&] {
    while (!loaded) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(1s);  // the web process settles after its load
    indicator->update(EngineState::listening());
    std::this_thread::sleep_for(1s);  // the pill's entrance is over
    Share still = cpu_over(5s, desktop, [](auto until) { std::this_thread::sleep_until(until); });
    int tick = 0;
    Share moving = cpu_over(std::chrono::seconds(seconds), desktop, [&](auto until) {
      // As the microphone thread: a deadline taken afresh before every wait.
      for (auto next = std::chrono::steady_clock::now(); next < until; ++tick) {
        next = std::chrono::steady_clock::now() + 33ms;
        std::this_thread::sleep_until(next);
        indicator->emit_voice_level(speech_like_level(tick));
      }
    });
    std::printf("pill shown, no level (%% of a core): %.2f\n", still.percent);
    std::printf("pill shown, level every 33 ms (%% of a core): %.2f over %d s, %d levels\n", moving.percent, seconds,
                tick);
    std::printf("pill by thread:%s\n", test::busiest_threads(moving.by_thread).c_str());
    std::fflush(stdout);
    shell->exit(0);
  });
  driver.detach();
  shell->run([&] {
    if (auto r = create_indicator_window(*shell); !r) {
      std::fprintf(stderr, "no indicator: %s\n", r.error().c_str());
      shell->exit(1);
    }
  });
  return 0;
}
