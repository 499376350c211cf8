// Not part of the suite: scripts/measure-pill-showings.sh runs it. Dictation
// after dictation through the real program, each press 200-400 ms after the
// pill hid (as one who dictates sentence after sentence), and the screen
// looked at as fast as it can be read from each press on: how long until the
// pill shows in its new state ("Listening…"), and whether any look first
// shows the last dictation's "Transcribing…" or a box around the pill.
//   TAVIK_PILL_SHOWINGS=60 (default) TAVIK_PILL_COMPOSITOR=1 (over xcompmgr)
//   TAVIK_PILL_PROGRAM=another build's tavik
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "support/display.h"
#include "support/entry_window.h"
#include "support/eventually.h"
#include "support/private_pulse.h"
#include "support/temp_dir.h"
#include "support/x11_client/x11_client.h"
#include "support/x11_client/x11_desktop.h"
#include "tavik_process.h"

namespace tavik {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kDesktop = 0x7f9faf;
constexpr uint32_t kPill = 0x17120d;
// Where the program places its window on a 1920x1080 screen.
constexpr int kX = 720, kY = 922, kWidth = 480, kHeight = 96;

using Pixels = std::vector<uint32_t>;

// The status line's part of the window: right of the bird, inside the pill.
struct TextBox {
  int left = 0, top = 0, right = 0, bottom = 0;
  Pixels of(const Pixels& window) const {
    Pixels out;
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) out.push_back(window[static_cast<size_t>(y * kWidth + x)]);
    }
    return out;
  }
};

// The pill's box in a look at the window: the run of its colour across the
// middle row, and up and down its middle column.
std::optional<TextBox> text_box(const Pixels& window) {
  const int row = kHeight / 2;
  int left = -1, right = -1;
  for (int x = 0; x < kWidth; ++x) {
    if (window[static_cast<size_t>(row * kWidth + x)] != kPill) continue;
    if (left < 0) left = x;
    right = x + 1;
  }
  if (left < 0 || right - left < 100) return std::nullopt;
  const int column = right - 12;
  int top = row, bottom = row;
  while (top > 0 && window[static_cast<size_t>((top - 1) * kWidth + column)] == kPill) --top;
  while (bottom < kHeight && window[static_cast<size_t>(bottom * kWidth + column)] == kPill) ++bottom;
  // The bird takes the pill's left end.
  return TextBox{left + 56, top + 4, right - 16, bottom - 4};
}

size_t differing(const Pixels& a, const Pixels& b) {
  size_t n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

TEST(PillShowings, DISABLED_QuickDictations) {
  const char* count_text = std::getenv("TAVIK_PILL_SHOWINGS");
  const int showings = count_text ? std::max(2, std::atoi(count_text)) : 60;
  const char* compositor = std::getenv("TAVIK_PILL_COMPOSITOR");
  const bool composited = compositor && *compositor;
  test::PrivateDisplay display;
  test::PrivateSessionBus bus;
  test::PrivatePulse pulse;
  test::TempDir home;
  // A sentence the test server knows, so that each dictation is typed whole.
  test::make_speech_wav(home / "sentence.wav", "hello world this is a test");
  test::X11Client keys(display.name());
  test::X11Desktop desktop(display.name());
  ASSERT_TRUE(keys.ready() && desktop.connected());
  desktop.fill_root(kDesktop);
  if (composited) {
    ASSERT_TRUE(desktop.start_compositor());
  }
  // Each transcription is answered only once the test lets it: the pill
  // shows "Transcribing…" for a while before it hides, as over a network.
  const auto answer = home / "answer";
  test::TestServer server(home / "requests.jsonl", {"--hold-transcription", answer.string()});
  ASSERT_TRUE(test::write_profile(home.path(), server.url()));
  test::EntryWindow entry;
  const char* program = std::getenv("TAVIK_PILL_PROGRAM");
  test::Tavik tavik(home.path(), program && *program ? program : TAVIK_PROGRAM);
  ASSERT_TRUE(tavik.wait_for_line("ready: hold", 60s)) << tavik.all();
  std::this_thread::sleep_for(2s);  // the indicator's page loads after "ready"
  auto look = [&] { return desktop.screen(kX, kY, kWidth, kHeight); };
  auto shown = [&] { return keys.window_viewable("Tavik") == true; };

  const Pixels blank = look();
  std::optional<TextBox> box;
  Pixels previous;  // the last look at the pill before it hid
  std::mt19937 random(7);
  struct Showing {
    double drawn_ms = -1;  // the first look at a pill that is not the one before
    int stale = 0;         // looks at the pill of the showing before
    int boxed = 0;         // looks with anything but the desktop in the window's corners
  };
  std::vector<Showing> measured;
  std::map<std::string, int> outcomes;
  std::vector<double> mic_ms;   // the program's own "microphone opened in" at each press
  constexpr size_t kSame = 20;  // pixels that may differ in looks at the same picture
  for (int i = 0; i <= showings; ++i) {
    // The first dictation only finds where the status line is.
    const bool reference = i == 0;
    if (!reference) std::this_thread::sleep_for(std::chrono::milliseconds(200 + random() % 201));
    const auto pressed = Clock::now();
    keys.physical(test::kXKeyRightCtrl, true);
    std::thread speech([&] { pulse.play_wav(home / "sentence.wav"); });
    if (reference) {
      ASSERT_TRUE(test::eventually(shown, 20s));
      // The pill at rest: found the same in two looks in a row, once its
      // entrance (which fades its colour in) has ended.
      std::optional<TextBox> seen;
      ASSERT_TRUE(test::eventually(
          [&] {
            auto found = text_box(look());
            bool same = found && seen && found->left == seen->left && found->top == seen->top &&
                        found->right == seen->right && found->bottom == seen->bottom;
            seen = found;
            return same;
          },
          20s, 50ms))
          << "no pill on the screen";
      box = seen;
    } else {
      Showing s;
      const Pixels none = box->of(blank);
      while (Clock::now() - pressed < 600ms) {
        Pixels window = look();
        Pixels text = box->of(window);
        if (differing(text, none) <= kSame) continue;
        if (differing(text, previous) <= kSame) {
          if (s.drawn_ms < 0) ++s.stale;
        } else if (s.drawn_ms < 0) {
          s.drawn_ms = std::chrono::duration<double, std::milli>(Clock::now() - pressed).count();
        }
        for (int corner : {0, kWidth - 1, (kHeight - 1) * kWidth, kHeight * kWidth - 1}) {
          if (window[static_cast<size_t>(corner)] != kDesktop) {
            ++s.boxed;
            break;
          }
        }
      }
      measured.push_back(s);
    }
    speech.join();
    std::filesystem::remove(answer);
    keys.physical(test::kXKeyRightCtrl, false);
    auto opened = tavik.wait_for_line("listening (microphone opened in ", 20s);
    ASSERT_TRUE(opened) << tavik.all();
    if (!reference) mic_ms.push_back(std::stod(opened->substr(opened->find(" in ") + 4)));
    // To the end of the showing: its last look at a pill.
    const Pixels none = box->of(blank);
    const auto released = Clock::now();
    ASSERT_TRUE(test::eventually(
        [&] {
          Pixels text = box->of(look());
          if (differing(text, none) > kSame) previous = std::move(text);
          if (Clock::now() - released > 400ms && !std::filesystem::exists(answer)) std::ofstream(answer) << "go";
          return !shown();
        },
        20s, 0ms))
        << "the pill never hid";
    auto outcome = tavik.wait_for_any({"typed ", "into 0 chars", "no speech", "dictation failed"}, 60s);
    ASSERT_TRUE(outcome) << tavik.all();
    ++outcomes[outcome->find("typed ") != std::string::npos         ? "typed"
               : outcome->find("into 0 chars") != std::string::npos ? "empty text from the server"
               : outcome->find("no speech") != std::string::npos    ? "no speech heard"
                                                                    : "failed"];
    entry.clear();
  }

  std::vector<double> times;
  int late = 0, never = 0, stale = 0, boxed = 0;
  for (const auto& s : measured) {
    if (s.drawn_ms < 0) {
      ++never;
    } else {
      times.push_back(s.drawn_ms);
      late += s.drawn_ms > 100;
    }
    stale += s.stale > 0;
    boxed += s.boxed > 0;
  }
  std::sort(times.begin(), times.end());
  auto at = [&](double q) { return times.empty() ? -1.0 : times[static_cast<size_t>(q * (times.size() - 1))]; };
  std::printf(
      "%s, %d quick dictations: press -> pill drawn in its new state: median %.0f ms, 90th %.0f ms, "
      "longest %.0f ms; over 100 ms %d, never within 600 ms %d; showings with a look at the pill of the "
      "showing before %d, with a box around the pill %d\n",
      composited ? "over xcompmgr" : "without a compositor", static_cast<int>(measured.size()), at(0.5), at(0.9),
      at(1.0), late, never, stale, boxed);
  std::sort(mic_ms.begin(), mic_ms.end());
  if (!mic_ms.empty()) {
    std::printf("  of which the microphone's opening (the program's log): median %.0f ms, longest %.0f ms\n",
                mic_ms[mic_ms.size() / 2], mic_ms.back());
  }
  for (const auto& [what, n] : outcomes) std::printf("  %d x %s\n", n, what.c_str());
}

}  // namespace
}  // namespace tavik
