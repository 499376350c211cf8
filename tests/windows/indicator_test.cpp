#include "windows/indicator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "core/json_writer.h"
#include "support/eventually.h"
#include "support/fake_shell.h"

namespace tavik {
namespace {

using namespace std::chrono_literals;

TEST(IndicatorPosition, CentredAbovetheBottomEdge) {
  struct Row {
    MonitorGeometry monitor;
    IndicatorPosition expected;
  };
  const Row rows[] = {
      {{0, 0, 1920, 1080, 1.0}, {720, 922}},       {{0, 0, 2560, 1440, 1.5}, {920, 1203}},
      {{0, 0, 1366, 768, 1.25}, {383, 571}},  // y 570.5 rounds away from zero
      {{0, 0, 1365, 768, 1.0}, {443, 610}},   // x 442.5
      {{-1920, 0, 1920, 1080, 1.0}, {-1200, 922}}, {{-2147483647, 0, 0, 0, 1.0}, {-2147483647 - 1, -158}},  // saturates
      {{0, 0, 100, 100, std::nan("")}, {0, 0}},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(indicator_position(r.monitor), r.expected) << r.monitor.width << "x" << r.monitor.height;
  }
}

TEST(IndicatorPayloads, VoiceLevel) {
  EXPECT_EQ(to_json(voice_level_payload(0.5f)), "0.5");
  EXPECT_EQ(to_json(voice_level_payload(0.1f)), "0.1");
  EXPECT_EQ(to_json(voice_level_payload(1.0f)), "1");
  EXPECT_EQ(to_json(voice_level_payload(std::nanf(""))), "null");
  EXPECT_EQ(to_json(voice_level_payload(INFINITY)), "null");
}

struct IndicatorRig {
  std::shared_ptr<test::FakeShell> shell = std::make_shared<test::FakeShell>();
  std::shared_ptr<Indicator> indicator = Indicator::create(shell, 100ms);
  std::mutex mu;
  EngineState current = EngineState::idle();
  IndicatorRig() {
    shell->windows.insert("indicator");
    indicator->set_current_state([this]() -> std::optional<EngineState> {
      std::lock_guard lock(mu);
      return current;
    });
  }
  void report(EngineState s) {
    {
      std::lock_guard lock(mu);
      current = s;
    }
    indicator->update(s);
  }
};

TEST(Indicator, ShowsPlacedAndClickThroughHidesWhenIdleAndEmitsStatus) {
  IndicatorRig rig;
  rig.report(EngineState::listening());
  EXPECT_EQ(rig.shell->take_calls(),
            (std::vector<std::string>{"move 720,922 indicator", "show indicator", "click-through indicator"}));
  rig.report(EngineState::idle());
  EXPECT_EQ(rig.shell->take_calls(), (std::vector<std::string>{"hide indicator"}));
  ASSERT_EQ(rig.shell->emitted.size(), 2u);
  EXPECT_EQ(rig.shell->emitted[0].event, "status");
  EXPECT_EQ(to_json(rig.shell->emitted[1].payload), R"({"state":"idle"})");

  rig.shell->monitor.reset();  // no primary monitor: shown where it stood
  rig.report(EngineState::transcribing());
  EXPECT_EQ(rig.shell->take_calls(), (std::vector<std::string>{"show indicator", "click-through indicator"}));
}

TEST(Indicator, OnlyTheNewestErrorHidesAndOnlyWhileStillAnError) {
  IndicatorRig rig;  // auto-hide after 100 ms
  rig.report(EngineState::error("a"));
  std::this_thread::sleep_for(30ms);
  rig.report(EngineState::error("a"));  // the same text again is a newer error
  rig.shell->take_calls();
  std::this_thread::sleep_for(400ms);
  // Both auto-hide threads wake; only the second one hides the window. On a
  // busy machine it may wake later than this: its hide is waited for.
  std::vector<std::string> calls;
  EXPECT_TRUE(test::eventually([&] {
    for (auto& call : rig.shell->take_calls()) calls.push_back(std::move(call));
    return !calls.empty();
  }));
  EXPECT_EQ(calls, (std::vector<std::string>{"hide indicator"}));

  rig.report(EngineState::error("b"));
  rig.report(EngineState::listening());
  rig.shell->take_calls();
  std::this_thread::sleep_for(400ms);
  EXPECT_TRUE(rig.shell->take_calls().empty()) << "the status moved on; the indicator stays";
}

TEST(Indicator, NoWindowYetStillEmitsAndStartsNoTimer) {
  auto shell = std::make_shared<test::FakeShell>();
  auto indicator = Indicator::create(shell, 10ms);
  indicator->update(EngineState::error("x"));
  EXPECT_TRUE(shell->take_calls().empty());
  EXPECT_EQ(shell->emitted.size(), 1u);
  indicator->emit_voice_level(0.25f);
  EXPECT_EQ(shell->emitted.back().event, "voice-level");
  EXPECT_EQ(to_json(shell->emitted.back().payload), "0.25");
}

// The page is given a level only when it differs from the last one it was
// given since the status changed.
TEST(Indicator, ALevelEqualToTheLastOneSentIsNotSentAgain) {
  IndicatorRig rig;
  rig.report(EngineState::listening());
  const float nan = std::nanf("");
  // [level, whether it is sent]
  const std::pair<float, bool> levels[] = {{0.0f, true},  {0.0f, false}, {0.0f, false},        {0.25f, true},
                                           {0.25f, false}, {0.0f, true}, {-0.0f, true},       {1.0f, true},
                                           {1.0f, false}, {nan, true},   {nan, false},        {0.5f, true}};
  for (auto [level, sent] : levels) {
    SCOPED_TRACE(level);
    rig.shell->emitted.clear();
    rig.indicator->emit_voice_level(level);
    EXPECT_EQ(rig.shell->emitted.size(), sent ? 1u : 0u);
  }
  // A new status: the page may have shown it afresh, so the same level goes again.
  for (EngineState next : {EngineState::transcribing(), EngineState::listening()}) {
    rig.report(next);
    rig.shell->emitted.clear();
    rig.indicator->emit_voice_level(0.5f);
    EXPECT_EQ(rig.shell->emitted.size(), 1u);
  }
}

TEST(Indicator, AWindowGoneSinceItWasMadeIsMadeAgainByTheNextStatusThatShowsIt) {
  IndicatorRig rig;
  rig.shell->windows.clear();
  ASSERT_TRUE(rig.indicator->create_window());
  EXPECT_EQ(rig.shell->take_calls(), (std::vector<std::string>{"create indicator", "move 720,922 indicator"}));
  EXPECT_EQ(rig.shell->created.back().label, "indicator");
  EXPECT_EQ(rig.shell->created.back().transparent, true);

  // Another program destroyed it.
  rig.shell->windows.clear();
  rig.report(EngineState::idle());
  EXPECT_TRUE(rig.shell->take_calls().empty()) << "nothing to show: not made yet";
  rig.report(EngineState::listening());
  EXPECT_TRUE(rig.shell->take_calls().empty()) << "decided on the main thread";
  EXPECT_EQ(rig.shell->run_main_thread_tasks(), 1u);
  EXPECT_EQ(rig.shell->take_calls(), (std::vector<std::string>{"create indicator", "move 720,922 indicator",
                                                               "show indicator", "click-through indicator"}));
  rig.report(EngineState::idle());
  EXPECT_EQ(rig.shell->take_calls(), (std::vector<std::string>{"hide indicator"}));

  // Gone again while an error comes: made, shown, and hidden after the delay.
  rig.shell->windows.clear();
  rig.report(EngineState::error("x"));
  EXPECT_EQ(rig.shell->run_main_thread_tasks(), 1u);
  EXPECT_EQ(rig.shell->take_calls(), (std::vector<std::string>{"create indicator", "move 720,922 indicator",
                                                               "show indicator", "click-through indicator"}));
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(rig.shell->take_calls(), (std::vector<std::string>{"hide indicator"}));
}

// Once the window is made, a status that shows it queues the showing for the
// main thread, while an idle that comes later hides it at once: the queued
// showing, run after that idle, must not show the window again (nor must a
// window made again there).
TEST(Indicator, AShowingQueuedBeforeALaterIdleShowsNothingWhenItRuns) {
  const std::vector<std::string> shown{"move 720,922 indicator", "show indicator", "click-through indicator"};
  const std::vector<std::string> made{"create indicator"};
  struct Row {
    const char* what;
    std::vector<EngineState> states;  // reported in this order before the main thread runs
    bool destroyed = false;           // another program destroyed the window first
    std::vector<std::string> at_once;
    std::vector<std::string> on_the_main_thread;
  };
  const Row rows[] = {
      {"a press then its release", {EngineState::listening(), EngineState::idle()}, false, {"hide indicator"}, {}},
      {"an error then idle", {EngineState::error("x"), EngineState::idle()}, false, {"hide indicator"}, {}},
      {"a press alone", {EngineState::listening()}, false, {}, shown},
      {"a press, its release and the next press",
       {EngineState::listening(), EngineState::idle(), EngineState::listening()},
       false,
       {"hide indicator"},
       {"move 720,922 indicator", "show indicator", "click-through indicator", "move 720,922 indicator",
        "show indicator", "click-through indicator"}},
      {"a destroyed window: made again, not shown", {EngineState::listening(), EngineState::idle()}, true, {}, made},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    IndicatorRig rig;
    rig.shell->windows.clear();
    ASSERT_TRUE(rig.indicator->create_window());
    rig.shell->take_calls();
    if (row.destroyed) rig.shell->windows.clear();
    for (const auto& state : row.states) rig.report(state);
    EXPECT_EQ(rig.shell->take_calls(), row.at_once);
    rig.shell->run_main_thread_tasks();
    EXPECT_EQ(rig.shell->take_calls(), row.on_the_main_thread);
  }
}

TEST(Indicator, TheStatusGoesToThePageBeforeTheWindowShows) {
  // Drawn first, the page's first frame of a showing is the new status.
  IndicatorRig rig;
  for (auto state : {EngineState::listening(), EngineState::transcribing(), EngineState::error("x")}) {
    rig.shell->take_calls();
    rig.report(state);
    ASSERT_FALSE(rig.shell->take_calls().empty());
    EXPECT_EQ(rig.shell->calls_before_emit.back(), 0u) << to_json(rig.shell->emitted.back().payload);
  }
}

}  // namespace
}  // namespace tavik
