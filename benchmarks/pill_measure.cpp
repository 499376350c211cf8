// The indicator pill's own cost on a private display, without microphone,
// key or server: the real shell and embedded page, beside the bare WebKitGTK
// page of tests/e2e/bare_page, which draws the same pill and steps its beak
// the same way: drawn with accelerated compositing, painted with GL as
// WebKit does by default and on the CPU as the shell has it painted, and
// drawn without. Used by scripts/measure-dictation.sh; pin it (taskset) to
// compare runs.
//
//   tavik_pill_measure [seconds per figure] [rounds]   (default 10 and 3)
// CPU: the indicator shown as while listening, then, as the microphone
// thread does, a level emitted every 33 ms: silence (the same level each
// time) and speech; beside it each bare page with its level. The rounds
// alternate, so that a change in the machine's load falls on both, and the
// bare page drawn as the shell draws the pill is measured right next to the
// pill's speech (speech last in one round, first in the next).
// Reports each process family's CPU (the web views' processes included) in %
// of a core, the median and range of the rounds, the pill's ratio to each
// bare page (the median of each round's pair, and of the medians), and how
// the last round of the pill and of each bare page splits by thread.
//
//   tavik_pill_measure memory [showings]   (default 200)
// Memory: showing after showing as in dictation (listening with speech for
// 1.5 s, transcribing, idle), the bare pages shown and hidden over the same
// holds. After the 10th showing and every 25th, each family's distinct
// resident pages and its web process's anonymous pages, and at the end their
// growth from the 10th showing on.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "commands/router.h"
#include "core/exit_tasks.h"
#include "core/task_runtime.h"
#include "lib/context/app_context.h"
#include "lib/context/asset_table.h"
#include "platform/system.h"
#include "support/child_process.h"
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

// The CPU of `root`'s family less `left_out` over `span`, while `during` runs
// on this thread.
template <typename F>
Share cpu_over(pid_t root, std::chrono::steady_clock::duration span, const std::set<pid_t>& left_out, F during) {
  std::map<std::string, int64_t> before, after;
  const auto start = std::chrono::steady_clock::now();
  const int64_t used_before = test::family_cpu_ns(root, &before, left_out);
  during(start + span);
  const int64_t used = test::family_cpu_ns(root, &after, left_out) - used_before;
  const double elapsed = static_cast<double>((std::chrono::steady_clock::now() - start).count());
  for (auto& [name, ns] : after) ns -= before[name];
  return {100.0 * static_cast<double>(used) / elapsed, std::move(after)};
}

// As the microphone thread: a deadline taken afresh before every wait.
template <typename Level>
void levels_until(std::chrono::steady_clock::time_point until, Indicator& indicator, Level level) {
  for (int tick = 0; std::chrono::steady_clock::now() < until; ++tick) {
    std::this_thread::sleep_until(std::chrono::steady_clock::now() + 33ms);
    indicator.emit_voice_level(level(tick));
  }
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string summary(const std::vector<double>& v) {
  char text[96];
  std::snprintf(text, sizeof text, "%.2f (%.2f-%.2f)", median(v), *std::min_element(v.begin(), v.end()),
                *std::max_element(v.begin(), v.end()));
  return text;
}

struct BarePage {
  const char* drawing;
  bool drawn_as_the_shell_draws;  // accelerated, painted on the CPU
  std::unique_ptr<test::ChildProcess> process;
  std::vector<double> percent;
  std::map<std::string, int64_t> last_by_thread;
};

// What the program runs beside: the desktop it draws on, the bare pages, and
// the indicator of a shell whose page has loaded.
struct Rig {
  pid_t self = getpid();
  std::vector<BarePage>* bare;
  std::set<pid_t> not_the_program;  // the display, the bus and the bare pages are this process's children too
  std::shared_ptr<Indicator> indicator;
};

void measure_cpu(Rig& rig, std::chrono::seconds span, int rounds) {
  Indicator& indicator = *rig.indicator;
  std::vector<double> still, silence, speech;
  Share last_speech;
  auto measure_pill = [&](bool speech_first) {
    indicator.update(EngineState::listening());
    std::this_thread::sleep_for(1s);  // the pill's entrance is over
    auto measure_speech = [&] {
      last_speech = cpu_over(rig.self, span, rig.not_the_program,
                             [&](auto until) { levels_until(until, indicator, speech_like_level); });
      speech.push_back(last_speech.percent);
    };
    if (speech_first) {
      measure_speech();
      std::this_thread::sleep_for(2s);  // the beak has glided shut
    }
    still.push_back(
        cpu_over(rig.self, span / 2, rig.not_the_program, [](auto until) { std::this_thread::sleep_until(until); })
            .percent);
    silence.push_back(cpu_over(rig.self, span, rig.not_the_program, [&](auto until) {
                        levels_until(until, indicator, [](int) { return 0.0f; });
                      }).percent);
    if (!speech_first) measure_speech();
    indicator.update(EngineState::idle());
  };
  auto measure_bare = [&](BarePage& b) {
    ::kill(b.process->pid(), SIGUSR1);
    std::this_thread::sleep_for(1s);
    Share share = cpu_over(b.process->pid(), span, {}, [](auto until) { std::this_thread::sleep_until(until); });
    b.percent.push_back(share.percent);
    b.last_by_thread = std::move(share.by_thread);
    ::kill(b.process->pid(), SIGUSR2);
    // Taken together with a following SIGUSR1, its main loop could show the
    // window before hiding it.
    std::this_thread::sleep_for(200ms);
  };
  // The bare page drawn as the shell draws the pill is measured right next
  // to the pill's speech: the machine's speed drifts over a round too.
  std::vector<BarePage*> others;
  BarePage* reference = nullptr;
  for (auto& b : *rig.bare) {
    if (b.drawn_as_the_shell_draws) {
      reference = &b;
    } else {
      others.push_back(&b);
    }
  }
  for (int round = 0; round < rounds; ++round) {
    // Alternated, so that neither always comes first.
    if (round % 2 == 0) {
      measure_pill(false);
      if (reference) measure_bare(*reference);
    }
    for (BarePage* b : others) measure_bare(*b);
    if (round % 2 == 1) {
      if (reference) measure_bare(*reference);
      measure_pill(true);
    }
  }
  std::printf("%% of a core, median (range) of %d rounds of %ld s:\n", rounds, static_cast<long>(span.count()));
  std::printf("pill shown, no level: %s\n", summary(still).c_str());
  std::printf("pill shown, the same level every 33 ms (silence): %s\n", summary(silence).c_str());
  std::printf("pill shown, level every 33 ms (speech): %s\n", summary(speech).c_str());
  for (auto& b : *rig.bare) {
    // The ratio is read in each round, of two figures taken side by side:
    // the machine's speed drifts over minutes, so that the medians may come
    // from rounds of another speed.
    std::vector<double> ratios;
    for (size_t i = 0; i < speech.size(); ++i) ratios.push_back(speech[i] / std::max(0.01, b.percent[i]));
    std::printf("bare page, %s, level every 33 ms: %s; the pill is this times %s in each round's pair, %.2f of the "
                "medians\n",
                b.drawing, summary(b.percent).c_str(), summary(ratios).c_str(),
                median(speech) / std::max(0.01, median(b.percent)));
  }
  std::printf("pill by thread (speech, last round):%s\n", test::busiest_threads(last_speech.by_thread).c_str());
  for (auto& b : *rig.bare) {
    std::printf("bare page, %s, by thread (last round):%s\n", b.drawing, test::busiest_threads(b.last_by_thread).c_str());
  }
}

// The anonymous pages of a family's web processes.
int64_t web_process_anonymous_kb(pid_t root, const std::set<pid_t>& left_out) {
  int64_t kb = 0;
  for (const auto& p : test::family_footprint(root, left_out)) {
    if (p.name.starts_with("WebKitWebProces")) kb += p.anonymous_kb;
  }
  return kb;
}

void measure_memory(Rig& rig, int showings) {
  Indicator& indicator = *rig.indicator;
  struct Family {
    std::string name;
    pid_t root;
    std::set<pid_t> left_out;
    int64_t first_kb = 0, first_web_kb = 0;
  };
  std::vector<Family> families{{"tavik", rig.self, rig.not_the_program}};
  for (auto& b : *rig.bare) families.push_back({std::string("bare page, ") + b.drawing, b.process->pid(), {}});
  auto mb = [](int64_t kb) { return static_cast<double>(kb) / 1024.0; };
  auto report = [&](int done) {
    std::printf("after %d showings (MB, distinct resident; its web process's anonymous):", done);
    for (auto& f : families) {
      const int64_t kb = test::family_distinct_resident_kb(f.root, f.left_out);
      const int64_t web_kb = web_process_anonymous_kb(f.root, f.left_out);
      std::printf(" %s %.1f; %.1f;", f.name.c_str(), mb(kb), mb(web_kb));
      if (done == 10) f.first_kb = kb, f.first_web_kb = web_kb;
      if (done == showings && f.first_kb) {
        std::printf(" (%+.1f %%; %+.2f MB per 100)", 100.0 * static_cast<double>(kb - f.first_kb) / static_cast<double>(f.first_kb),
                    100.0 * mb(web_kb - f.first_web_kb) / std::max(1, showings - 10));
      }
    }
    std::printf("\n");
    std::fflush(stdout);
  };
  report(0);
  auto tell_bare = [&](int sig) {
    for (auto& b : *rig.bare) ::kill(b.process->pid(), sig);
  };
  for (int i = 1; i <= showings; ++i) {
    indicator.update(EngineState::listening());
    tell_bare(SIGUSR1);
    levels_until(std::chrono::steady_clock::now() + 1500ms, indicator, speech_like_level);
    indicator.update(EngineState::transcribing());
    tell_bare(SIGUSR2);
    std::this_thread::sleep_for(300ms);
    indicator.update(EngineState::idle());
    std::this_thread::sleep_for(300ms);
    if (i == 10 || i % 25 == 0 || i == showings) report(i);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool memory = argc > 1 && std::string_view(argv[1]) == "memory";
  const int first = memory ? 2 : 1;
  auto number = [&](int at, int fallback) { return argc > at ? std::max(1, std::atoi(argv[at])) : fallback; };
  test::PrivateDisplay display;
  test::PrivateSessionBus bus;

  std::vector<BarePage> bare;
  // Accelerated as WebKit paints by default (with GL), and painted on the CPU
  // as the shell has its accelerated page painted; and not accelerated.
  const struct {
    const char* drawing;
    const char* argument;
    bool cpu_painting;
  } drawings[] = {{"accelerated", "accelerated", false},
                  {"accelerated, painted on the CPU", "accelerated", true},
                  {"unaccelerated", "unaccelerated", false}};
  for (const auto& d : drawings) {
    std::map<std::string, std::string> env{{"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1"}};
    if (d.cpu_painting) env.emplace("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1");
    auto page = std::make_unique<test::ChildProcess>(std::vector<std::string>{TAVIK_BARE_PAGE, "own", d.argument},
                                                     std::move(env), 3);
    if (page->read_line(120s) != "ready") {
      std::fprintf(stderr, "the bare page (%s) did not load\n", d.drawing);
      return 1;
    }
    bare.push_back({d.drawing, d.cpu_painting, std::move(page), {}, {}});
  }
  Rig rig{.bare = &bare, .not_the_program = {display.pid(), bus.pid()}, .indicator = nullptr};
  for (auto& b : bare) rig.not_the_program.insert(b.process->pid());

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
  rig.indicator = Indicator::create(shell);

  std::thread driver([&] {
    while (!loaded) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(1s);  // the web process settles after its load
    if (memory) {
      measure_memory(rig, number(first, 200));
    } else {
      measure_cpu(rig, std::chrono::seconds(number(first, 10)), number(first + 1, 3));
    }
    std::fflush(stdout);
    for (auto& b : bare) b.process->stop();
    // The process ends without destructors: the display and the bus go by
    // their ids on the way out.
    add_exit_task([display = display.pid(), bus = bus.pid()] {
      ::kill(bus, SIGTERM);
      ::kill(display, SIGTERM);
    });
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
