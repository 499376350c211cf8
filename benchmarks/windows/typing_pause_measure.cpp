// The typist's pause after each character under Windows (Wine, as
// scripts/measure-typing-windows.sh runs it), beside the plain sleeps it
// replaced:
//   - one 3 ms pause, N times each: std::this_thread::sleep_for (the old
//     pause), Sleep(3), and PreciseSleeps::sleep; median, 95th percentile and
//     longest, in microseconds;
//   - a text of 100 characters through KeyboardTyper, with the old pause and
//     with its own, over a sender that takes every event without sending it
//     (the pauses alone) and over SendInput; the whole time and the time per
//     character, median of 5 runs.
// Usage: tavik_typing_pause_measure [N]   (default 200)

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/keyboard_typer.h"
#include "platform/precise_sleep.h"
#include "platform/system.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

struct Spread {
  double median, p95, longest;
};

Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[v.size() * 95 / 100], v.back()};
}

void measure_pause(const char* name, int n, const std::function<void()>& pause) {
  std::vector<double> took;
  for (int i = 0; i < n; ++i) {
    auto start = Clock::now();
    pause();
    took.push_back(micros(Clock::now() - start));
  }
  Spread s = spread(took);
  std::printf("pause %-26s median %7.0f us  p95 %7.0f us  longest %7.0f us\n", name, s.median, s.p95, s.longest);
}

// Takes every event and sends nothing: what is left of typing is the pauses.
class AcceptingSender : public tavik::KeySender {
 public:
  size_t send(std::span<const tavik::KeyStroke> group) override { return group.size(); }
  std::string last_error_text() override { return {}; }
};

void measure_typing(const char* name, const std::function<std::unique_ptr<tavik::KeySender>()>& make_sender,
                    tavik::KeyboardTyper::Sleep sleep) {
  const std::string text(100, 'x');
  std::vector<double> took;
  for (int run = 0; run < 5; ++run) {
    tavik::KeyboardTyper typer(make_sender(), sleep);
    auto start = Clock::now();
    auto typed = typer.type_text(text, tavik::TypingWaits{});
    took.push_back(micros(Clock::now() - start));
    if (!typed) {
      std::printf("typing %s failed: %s\n", name, typed.error().describe().c_str());
      return;
    }
  }
  double median = spread(took).median;
  std::printf("type 100 characters, %-34s %7.0f ms  (%5.2f ms per character)\n", name, median / 1000,
              median / 1000 / 100);
}

}  // namespace

int main(int argc, char** argv) {
  int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  measure_pause("std::this_thread::sleep_for", n, [] { std::this_thread::sleep_for(3ms); });
  measure_pause("Sleep(3)", n, [] { Sleep(3); });
  {
    tavik::platform::PreciseSleeps precise;
    measure_pause("PreciseSleeps::sleep", n, [&] { precise.sleep(3ms); });
  }

  auto accepting = [] { return std::unique_ptr<tavik::KeySender>(std::make_unique<AcceptingSender>()); };
  auto send_input = [] {
    auto sender = tavik::platform::create_key_sender();
    if (!sender) {
      std::fprintf(stderr, "no key sender: %s\n", sender.error().c_str());
      std::exit(1);
    }
    return std::move(*sender);
  };
  auto old_pause = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  measure_typing("no sending, old pause", accepting, old_pause);
  measure_typing("no sending, precise pause", accepting, {});
  measure_typing("SendInput, old pause", send_input, old_pause);
  measure_typing("SendInput, precise pause", send_input, {});
  return 0;
}
