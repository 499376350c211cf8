// Typing into a GTK text entry under a private Xvfb through XTest:
//  - BM_TypeText: the typist's wall time per character (3 ms pause included);
//  - BM_SendToArrival: from handing one character to the sender until the
//    entry's text changed, for characters on the keymap and borrowed ones;
//  - BM_SendCost: the sender's own time for one character on the keymap,
//    what typing costs beyond the pause between characters: the wall time
//    of the call (median_us), and the calling thread's CPU time in it
//    (cpu_median_us), which leaves out the X server running in its place
//    when the kernel wakes the server on the sender's processor.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/keyboard_typer.h"
#include "platform/system.h"
#include "support/display.h"
#include "support/entry_window.h"

namespace {

using namespace std::chrono_literals;

struct Desktop {
  tavik::test::PrivateDisplay display;
  tavik::test::PrivateSessionBus bus;
  tavik::test::EntryWindow window{true};
};

Desktop& desktop() {
  static Desktop d;
  return d;
}

std::unique_ptr<tavik::KeySender> open_sender() {
  auto sender = tavik::platform::create_key_sender();
  if (!sender) throw std::runtime_error(sender.error());
  return std::move(*sender);
}

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t thread_cpu_ns() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// The median and the 95th percentile of `values` as counters `<name>median_us`, `<name>p95_us`.
void report_spread(benchmark::State& state, std::vector<double> values, const std::string& name = "") {
  if (values.empty()) return;
  std::sort(values.begin(), values.end());
  state.counters[name + "median_us"] = values[values.size() / 2];
  state.counters[name + "p95_us"] = values[values.size() * 95 / 100];
}

// Reads change reports until the entry holds `chars` characters.
bool await_length(int64_t chars) {
  while (auto change = desktop().window.next_change(10s)) {
    if (change->chars == chars) return true;
  }
  return false;
}

// 40 characters on the US keymap, and 40 of which half are borrowed.
const std::string kKeymapOnly = "Hello, world! Typing 12 characters: done";
const std::string kMixed =
    "Hello, world! Typing 12 "
    "\xc3\xa9\xc3\xb6\xc3\xa7\xc3\xb1\xe2\x82\xac\xce\xa9\xcf\x80\xe2\x89\x88\xe6\x97\xa5\xe6\x9c\xac"
    "\xe8\xaa\x9e\xed\x95\x9c\xf0\x9f\x98\x80\xf0\x9f\x91\x8d\xc4\x9f\xc5\x82";
constexpr int64_t kChars = 40;

void BM_TypeText(benchmark::State& state) {
  const std::string& text = state.range(0) == 1 ? kMixed : kKeymapOnly;
  desktop().window.clear();
  tavik::KeyboardTyper typer(open_sender());
  int64_t typed = 0;
  for (auto _ : state) {
    auto r = typer.type_text(text, [] {});
    if (!r) {
      state.SkipWithError(r.error().describe().c_str());
      break;
    }
    state.PauseTiming();
    typed += kChars;
    if (!await_length(kChars)) state.SkipWithError("the text did not arrive");
    desktop().window.clear();
    state.ResumeTiming();
  }
  state.counters["per_char"] =
      benchmark::Counter(static_cast<double>(typed), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TypeText)
    ->ArgName("borrowed")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->UseRealTime();

void BM_SendToArrival(benchmark::State& state) {
  const bool borrowed = state.range(0) == 1;
  // Borrowed: 30 characters off the keymap in turn, more than there are
  // spare keycodes, so keycodes get rebound.
  std::u16string chars = borrowed ? u"éöçñ€Ωπ≈日本語한中文ğłßøåæœ∞—…‰ÀÉÎÕÜ" : u"abcdefghijklmnopqrstuvwxyz0123";
  desktop().window.clear();
  auto sender = open_sender();
  int64_t typed = 0;
  size_t next = 0;
  std::vector<double> arrivals_us;
  for (auto _ : state) {
    uint16_t unit = static_cast<uint16_t>(chars[next++ % chars.size()]);
    const tavik::KeyStroke group[] = {{0, unit, 1, 0}, {0, unit, 1, 1}};
    int64_t start = now_ns();
    if (sender->send(group) != 2) {
      state.SkipWithError(sender->last_error_text().c_str());
      break;
    }
    ++typed;
    auto change = desktop().window.next_change(10s);
    if (!change || change->chars != typed) {
      state.SkipWithError("the character did not arrive");
      break;
    }
    double seconds = static_cast<double>(change->monotonic_ns - start) * 1e-9;
    arrivals_us.push_back(seconds * 1e6);
    state.SetIterationTime(seconds);
    std::this_thread::sleep_for(tavik::KeyboardTyper::kPause);
  }
  report_spread(state, arrivals_us);
}
BENCHMARK(BM_SendToArrival)
    ->ArgName("borrowed")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(300);

void BM_SendCost(benchmark::State& state) {
  const std::string chars = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789";
  desktop().window.clear();
  auto sender = open_sender();
  size_t next = 0;
  std::vector<double> costs_us, cpu_us;
  for (auto _ : state) {
    auto unit = static_cast<uint16_t>(chars[next++ % chars.size()]);
    const tavik::KeyStroke group[] = {{0, unit, 1, 0}, {0, unit, 1, 1}};
    int64_t start = now_ns(), cpu_start = thread_cpu_ns();
    if (sender->send(group) != 2) {
      state.SkipWithError(sender->last_error_text().c_str());
      break;
    }
    cpu_us.push_back(static_cast<double>(thread_cpu_ns() - cpu_start) * 1e-3);
    double seconds = static_cast<double>(now_ns() - start) * 1e-9;
    costs_us.push_back(seconds * 1e6);
    state.SetIterationTime(seconds);
    std::this_thread::sleep_for(tavik::KeyboardTyper::kPause);
  }
  report_spread(state, costs_us);
  report_spread(state, cpu_us, "cpu_");
  desktop().window.clear();
}
BENCHMARK(BM_SendCost)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(500);

}  // namespace
