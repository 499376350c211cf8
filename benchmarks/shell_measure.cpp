// Starts the shell as the program does, with the hidden indicator window
// first, and reports: the time from process start to the first page loaded,
// and the memory (PSS of this process and every process it started) with the
// hidden indicator alone and with the three windows open.
//
// TAVIK_MEASURE_T0: the CLOCK_REALTIME nanoseconds at which the process was
// started (set by scripts/measure-shell.sh); else the kernel's start time.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "commands/router.h"
#include "core/task_runtime.h"
#include "lib/context/app_context.h"
#include "lib/context/asset_table.h"
#include "platform/system.h"
#include "support/process_family.h"
#include "windows/indicator_window.h"
#include "windows/show_window.h"

using namespace tavik;

namespace {

double now_realtime_ms() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The process start as CLOCK_REALTIME milliseconds.
double process_start_ms() {
  if (const char* t0 = std::getenv("TAVIK_MEASURE_T0")) return std::strtod(t0, nullptr) / 1e6;
  std::ifstream stat("/proc/self/stat");
  std::string s((std::istreambuf_iterator<char>(stat)), {});
  std::istringstream rest(s.substr(s.rfind(')') + 2));
  std::vector<std::string> f;
  for (std::string x; rest >> x;) f.push_back(x);
  double start_s = std::stod(f[19]) / sysconf(_SC_CLK_TCK);  // field 22: starttime
  timespec boot, real;
  clock_gettime(CLOCK_BOOTTIME, &boot);
  clock_gettime(CLOCK_REALTIME, &real);
  double boot_s = boot.tv_sec + boot.tv_nsec / 1e9;
  return (real.tv_sec + real.tv_nsec / 1e9 - (boot_s - start_s)) * 1e3;
}

void report_memory(const char* what) {
  long total = 0;
  std::string parts;
  for (const auto& p : test::family_footprint(getpid())) {
    total += p.pss_kb;
    parts += "  " + p.name + " " + std::to_string(p.pss_kb / 1024) + " MB\n";
  }
  std::printf("pss %s: %.1f MB\n%s", what, total / 1024.0, parts.c_str());
}

}  // namespace

int main() {
  double t0 = process_start_ms();
  TaskRuntime runtime;
  CommandDispatcher commands(runtime);
  auto context = build_context(embedded_asset_table()).value();

  std::set<std::string> loaded;
  platform::DesktopShell* shell_ptr = nullptr;
  int phase = 0;
  auto settle_then = [&](std::function<void()> next) {
    // Let the web processes finish their start before memory is read.
    std::thread([&, next] {
      std::this_thread::sleep_for(std::chrono::seconds(2));
      shell_ptr->run_on_main_thread(next);
    }).detach();
  };

  platform::ShellConfig config;
  config.assets = context.assets;
  config.on_page_loaded = [&](std::string_view label) {
    loaded.emplace(label);
    if (phase == 0 && label == "indicator") {
      phase = 1;
      std::printf("first page loaded: %.0f ms after process start\n", now_realtime_ms() - t0);
      settle_then([&] {
        report_memory("with the hidden indicator alone");
        show_window(*shell_ptr, kSettingsWindow);
        show_window(*shell_ptr, kOnboardingWindow);
      });
    }
    if (phase == 1 && loaded.count("settings") && loaded.count("onboarding")) {
      phase = 2;
      settle_then([&] {
        report_memory("with the three windows open");
        std::fflush(stdout);
        shell_ptr->exit(0);
      });
    }
  };
  auto made = platform::create_desktop_shell(config);
  if (!made) {
    std::fprintf(stderr, "no shell: %s\n", made.error().c_str());
    return 1;
  }
  auto shell = std::move(made).value();
  shell_ptr = shell.get();
  CommandRouter router(*shell, context.command_access, commands);
  shell->set_invoke_handler([&](Invocation inv) { router.route(std::move(inv)); });
  shell->run([&] {
    if (auto r = create_indicator_window(*shell); !r) {
      std::fprintf(stderr, "no indicator: %s\n", r.error().c_str());
      shell->exit(1);
    }
  });
  return 0;
}
