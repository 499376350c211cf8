// Typing into a GTK text entry under a private Xvfb through XTest:
//  - BM_TypeText: the typist's wall time per character (3 ms pause included);
//  - BM_SendToArrival: from handing one character to the sender until the
//    entry's text changed, for characters on the keymap and borrowed ones;
//  - BM_SendCost: the sender's own time for one character on the keymap,
//    what typing costs beyond the pause between characters: the wall time
//    of the call (median_us), and the calling thread's CPU time in it
//    (cpu_median_us), which leaves out the X server running in its place
//    when the kernel wakes the server on the sender's processor;
//  - BM_TypeLongMixed: the 600-character mixed text of the typing tests
//    (text 0) and the line of five scripts (text 1): characters a second
//    from the first key to the entry holding the whole text, the keymap
//    requests (MappingNotify events a client sees), and the longest wait of
//    another client's round trips meanwhile (what a grab of the server made
//    every other client wait, the compositor included).
#include <benchmark/benchmark.h>

#include <time.h>

#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <atomic>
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
#include "platform/linux/typing_texts.h"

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
    auto r = typer.type_text(text, {});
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

// Another client of the display: counts keymap changes, and times round
// trips one after another on a thread of its own.
class OtherClient {
 public:
  OtherClient() : conn_(xcb_connect(nullptr, nullptr)) {}
  ~OtherClient() {
    stop();
    xcb_disconnect(conn_);
  }
  void start() {
    waits_ms_.clear();
    mapping_notices_ = 0;
    running_ = true;
    thread_ = std::thread([this] {
      while (running_) {
        int64_t start = now_ns();
        free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
        waits_ms_.push_back(static_cast<double>(now_ns() - start) * 1e-6);
        while (xcb_generic_event_t* ev = xcb_poll_for_event(conn_)) {
          if ((ev->response_type & 0x7F) == XCB_MAPPING_NOTIFY) ++mapping_notices_;
          free(ev);
        }
        std::this_thread::sleep_for(200us);
      }
    });
  }
  void stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  std::vector<double> waits_ms_;
  int64_t mapping_notices_ = 0;

 private:
  xcb_connection_t* conn_;
  std::atomic<bool> running_{false};
  std::thread thread_;
};

int64_t utf8_characters(const std::string& s) {
  int64_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

void BM_TypeLongMixed(benchmark::State& state) {
  const std::string text = state.range(0) == 0 ? tavik::test::long_mix() : tavik::test::kScripts;
  const int64_t chars = utf8_characters(text);
  desktop().window.clear();
  tavik::KeyboardTyper typer(open_sender());
  OtherClient other;
  std::vector<double> waits;
  double seconds = 0;
  int64_t typed = 0, notices = 0;
  for (auto _ : state) {
    other.start();
    int64_t start = now_ns();
    auto r = typer.type_text(text, {});
    if (!r) {
      state.SkipWithError(r.error().describe().c_str());
      break;
    }
    std::optional<tavik::test::EntryWindow::Change> last;
    while (auto change = desktop().window.next_change(20s)) {
      last = change;
      if (change->chars == chars) break;
    }
    other.stop();
    if (!last || last->chars != chars) {
      state.SkipWithError("the text did not arrive");
      break;
    }
    double took = static_cast<double>(last->monotonic_ns - start) * 1e-9;
    state.SetIterationTime(took);
    seconds += took;
    typed += chars;
    notices += other.mapping_notices_;
    waits.insert(waits.end(), other.waits_ms_.begin(), other.waits_ms_.end());
    desktop().window.clear();
  }
  std::sort(waits.begin(), waits.end());
  state.counters["chars_per_s"] = static_cast<double>(typed) / seconds;
  state.counters["keymap_requests"] = static_cast<double>(notices) / static_cast<double>(state.iterations());
  if (!waits.empty()) {
    state.counters["other_max_ms"] = waits.back();
    state.counters["other_p99_ms"] = waits[waits.size() * 99 / 100];
  }
}
BENCHMARK(BM_TypeLongMixed)
    ->ArgName("text")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
