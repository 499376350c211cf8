#pragma once
// The data callback of an input stream: mixes each block to mono, appends it
// to the recording's buffer and runs the input-level meter.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "audio/capture/capture_buffers.h"

namespace tavik {

// The input-level meter: one measurement per window of about 33 ms, scaled
// between a background estimate and a decaying peak, smoothed by halves.
// All arithmetic is in 32-bit floats.
struct LevelMeter {
  uint32_t window_frames = 1;
  uint32_t frames = 0;
  float sum_squares = 0.0f;
  float floor_db = std::numeric_limits<float>::infinity();
  float window_min_db = std::numeric_limits<float>::infinity();
  uint32_t windows = 0;
  float peak_db = -std::numeric_limits<float>::infinity();
  float smoothed = 0.0f;

  // rate * 33 wraps in 32 bits, as the window length always has.
  static uint32_t window_frames_for(uint32_t rate) { return std::max<uint32_t>(1, rate * 33u / 1000u); }

  // Adds one mono frame; after a completed window, stores the level in the cell.
  void add_frame(float value, LevelCell& cell) {
    sum_squares += value * value;
    frames += 1;
    if (frames < window_frames) return;
    complete_window(cell);
  }

  // The meter step for the window gathered so far; then starts a new window.
  void complete_window(LevelCell& cell);
};

struct CaptureState {
  SharedSamples samples;
  SharedLevel level;
  size_t channels = 1;  // frame width; never 0
  LevelMeter meter;
};

// One sample of each accepted format as a 32-bit float.
inline float sample_to_f32(int16_t x) { return static_cast<float>(x) * 0x1p-15f; }
inline float sample_to_f32(int32_t x) { return static_cast<float>(x) * 0x1p-31f; }
inline float sample_to_f32(uint8_t x) { return static_cast<float>(static_cast<int>(x) - 128) * 0x1p-7f; }
inline float sample_to_f32(uint16_t x) { return static_cast<float>(static_cast<int32_t>(x) - 32768) * 0x1p-15f; }
inline float sample_to_f32(float x) { return x; }
// Rounds to the nearest float; magnitudes past the float range become
// infinities explicitly, since the plain narrowing of those is undefined.
inline float sample_to_f32(double x) {
  constexpr double kRoundsToInfinity = 0x1.ffffffp127;  // FLT_MAX plus half an ulp
  if (x >= kRoundsToInfinity) return std::numeric_limits<float>::infinity();
  if (x <= -kRoundsToInfinity) return -std::numeric_limits<float>::infinity();
  if (x > std::numeric_limits<float>::max()) return std::numeric_limits<float>::max();
  if (x < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::max();
  return static_cast<float>(x);  // NaN stays NaN
}

template <class T>
void on_input_data(CaptureState& state, std::span<const T> block) {
  auto buffer = state.samples->lock();
  if (buffer->size() >= kMaxCapturedSamples) return;
  const size_t width = std::max<size_t>(1, state.channels);
  LevelCell& cell = *state.level;
  for (size_t start = 0; start < block.size(); start += width) {
    const size_t count = std::min(width, block.size() - start);
    float sum = 0.0f;
    for (size_t c = 0; c < count; ++c) sum += sample_to_f32(block[start + c]);
    const float value = sum / static_cast<float>(count);
    buffer->push_back(value);
    state.meter.add_frame(value, cell);
  }
}

}  // namespace tavik
