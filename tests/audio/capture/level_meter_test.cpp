/*
 * Tests the level meter. It groups frames into windows about 33 ms long, measures each window in
 * dB from its mean square, and publishes a 0 to 1 level into a LevelCell. The floor and peak it
 * measures against adapt over time. Each completed window moves the published value halfway toward
 * the new raw level, and windows that are silent, non-finite or below -100 dB are invalid and only
 * pull the level toward 0. Most cases use one-frame windows, so each added frame is a complete
 * window.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio/capture/capture_callback.h"

namespace tavik {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// The amplitude of a steady window at this level.
float amplitude(float db) { return std::pow(10.0f, db / 20.0f); }

// A meter with one-frame windows: each add is one window at that amplitude.
struct Meter {
  LevelMeter m;
  LevelCell cell;
  Meter() { m.window_frames = 1; }
  // Adds one frame, which completes one window, and returns what was published.
  float window(float value) {
    m.add_frame(value, cell);
    return cell.load();
  }
  float window_db(float db) { return window(amplitude(db)); }
};

// Window length is rate × 33 / 1000 in 32-bit unsigned arithmetic, with a minimum of 1. For
// example, 16000 gives 528 and 44100 gives 1455, while 30 gives 990/1000 = 0 and is raised to 1.
TEST(LevelMeter, WindowLengthFollowsTheRate) {
  const std::pair<uint32_t, uint32_t> rows[] = {
      {16000, 528},
      {44100, 1455},
      {48000, 1584},
      {30, 1},
      {0, 1},
      {1000, 33},
      {4294967295u, 4294967295u * 33u / 1000u},  // the product wraps in 32 bits
  };
  for (auto [rate, frames] : rows) EXPECT_EQ(LevelMeter::window_frames_for(rate), frames) << rate;
}

// Windows carry across blocks: 500 frames publish nothing. The next 500 reach 1000 frames,
// completing the 528-frame window and leaving 472 counted toward the next one. The completed
// all-silent window is invalid, so the published 0.8 halves to 0.4 and the accumulated sum of
// squares restarts at 0.
TEST(LevelMeter, WindowsSpanBlocksAndPublishOnlyWhenComplete) {
  CaptureState s;
  s.samples = std::make_shared<SampleBuffer>();
  s.level = std::make_shared<LevelCell>();
  s.meter.window_frames = LevelMeter::window_frames_for(16000);
  s.meter.smoothed = 0.8f;
  s.level->store(0.8f);
  std::vector<float> silence(500, 0.0f);
  on_input_data<float>(s, silence);
  EXPECT_EQ(s.meter.frames, 500u);
  EXPECT_EQ(s.level->load(), 0.8f);  // no window completed yet
  on_input_data<float>(s, silence);  // frame 528 completes the first window
  EXPECT_EQ(s.meter.frames, 472u);
  EXPECT_EQ(s.level->load(), 0.4f);
  EXPECT_EQ(s.meter.sum_squares, 0.0f);
}

// Each invalid window halves the published value from smoothed 1 (0.5, 0.25, 0.125, 0.0625) and
// leaves the floor, peak and window count at their unset values.
TEST(LevelMeter, SilenceAndNaNAreInvalidAndHalveTheLevel) {
  Meter meter;
  meter.m.smoothed = 1.0f;
  EXPECT_EQ(meter.window(0.0f), 0.5f);
  EXPECT_EQ(meter.window(0.0f), 0.25f);
  EXPECT_EQ(meter.window(std::numeric_limits<float>::quiet_NaN()), 0.125f);
  EXPECT_EQ(meter.window(kInf), 0.0625f);
  EXPECT_EQ(meter.m.floor_db, kInf);
  EXPECT_EQ(meter.m.peak_db, -kInf);
  EXPECT_EQ(meter.m.windows, 0u);
}

// One valid window sets floor and peak to the same dB, about -6 for 0.5. With no span between
// them, it publishes 0.
TEST(LevelMeter, FirstValidWindowGivesZero) {
  Meter meter;
  EXPECT_EQ(meter.window(0.5f), 0.0f);
  float db = 20.0f * std::log10(0.5f);
  EXPECT_EQ(meter.m.floor_db, db);
  EXPECT_EQ(meter.m.peak_db, db);
  EXPECT_EQ(meter.m.window_min_db, db);
  EXPECT_EQ(meter.m.windows, 1u);
}

// Twenty -60 dB windows give 0. The -20 dB window has raw level 1 and is published as 0.5, then
// 0.75 as the smoothing moves halfway again.
TEST(LevelMeter, LoudWindowAfterQuietOnesReachesTheTopThroughSmoothing) {
  Meter meter;
  for (int i = 0; i < 20; ++i) EXPECT_EQ(meter.window_db(-60.0f), 0.0f);
  EXPECT_NEAR(meter.window_db(-20.0f), 0.5f, 1e-5);
  EXPECT_NEAR(meter.window_db(-20.1f), 0.75f, 1e-5);  // still at the decayed peak
  EXPECT_NEAR(meter.m.peak_db, -20.1f, 1e-4);
}

TEST(LevelMeter, SpanIsNeverTakenAsLessThan24Db) {
  Meter meter;
  meter.window_db(-50.0f);
  // floor -50, peak -40: (10 - 6) / (24 - 6)
  EXPECT_NEAR(meter.window_db(-40.0f), 0.5f * 4.0f / 18.0f, 1e-5);
}

// The floor drops immediately to any lower window. It can rise only when a 30-window count
// completes: then it becomes the lowest dB seen in those 30 windows, and both the count and that
// running minimum reset.
TEST(LevelMeter, FloorFallsAtOnceAndRisesOnlyAtTheThirtiethWindow) {
  Meter meter;
  for (int i = 0; i < 30; ++i) meter.window_db(-60.0f);
  EXPECT_EQ(meter.m.windows, 0u);
  EXPECT_EQ(meter.m.window_min_db, kInf);
  EXPECT_NEAR(meter.m.floor_db, -60.0f, 1e-4);
  for (int i = 0; i < 29; ++i) meter.window_db(-40.0f);
  EXPECT_NEAR(meter.m.floor_db, -60.0f, 1e-4);
  EXPECT_GT(meter.cell.load(), 0.5f);  // 14 dB above the floor
  meter.window_db(-40.0f);
  EXPECT_NEAR(meter.m.floor_db, -40.0f, 1e-4);
  EXPECT_EQ(meter.m.windows, 0u);
  // A steady level once the floor has reached it measures nothing.
  float before = meter.cell.load();
  EXPECT_EQ(meter.window_db(-40.0f), before / 2.0f);
  meter.window_db(-70.0f);
  EXPECT_NEAR(meter.m.floor_db, -70.0f, 1e-4);  // falls at once
}

// A window counts as valid when 20·log10(sqrt(mean square)) is at least -100 dB. The loops below
// find the exact float where that holds, so the test checks both sides of the boundary.
TEST(LevelMeter, MinusHundredDbIsTheLowestValidWindow) {
  // The smallest amplitude that the meter measures as -100 dB or above.
  float edge = amplitude(-100.0f);
  auto db_of = [](float v) { return 20.0f * std::log10(std::sqrt(v * v)); };
  while (db_of(edge) < -100.0f) edge = std::nextafter(edge, 1.0f);
  while (db_of(std::nextafter(edge, 0.0f)) >= -100.0f) edge = std::nextafter(edge, 0.0f);
  ASSERT_EQ(db_of(edge), -100.0f);  // exactly on the boundary
  const std::pair<float, bool> rows[] = {
      {edge, true}, {std::nextafter(edge, 0.0f), false}, {amplitude(-100.5f), false}, {amplitude(-99.5f), true}};
  for (auto [value, valid] : rows) {
    Meter meter;
    meter.window(value);
    EXPECT_EQ(meter.m.windows, valid ? 1u : 0u) << value;
    EXPECT_EQ(std::isfinite(meter.m.floor_db), valid) << value;
  }
}

}  // namespace
}  // namespace tavik
