// Microphone capture against real time: the resampling at stop, and the data
// callback with its meter over a whole maximum-length recording. The counter
// "x_realtime" is seconds of audio handled per second.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "audio/capture/capture_callback.h"
#include "audio/capture/resample.h"

namespace tavik {
namespace {

constexpr double kSeconds = 300.0;

// A 440 Hz tone with a slow swell, so the meter sees changing levels.
std::vector<float> tone(size_t frames, uint32_t rate, size_t channels) {
  std::vector<float> out(frames * channels);
  for (size_t i = 0; i < frames; ++i) {
    double t = static_cast<double>(i) / rate;
    float v = static_cast<float>(0.5 * std::sin(2 * M_PI * 440 * t) * (0.5 + 0.5 * std::sin(2 * M_PI * 0.3 * t)));
    for (size_t c = 0; c < channels; ++c) out[i * channels + c] = v;
  }
  return out;
}

void report(benchmark::State& state) {
  state.counters["x_realtime"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ResampleTo16k_300s_48kHz(benchmark::State& state) {
  const auto samples = tone(static_cast<size_t>(kSeconds * 48000), 48000, 1);
  for (auto _ : state) {
    auto clip = resample_to_16k(samples, 48000);
    benchmark::DoNotOptimize(clip.data());
  }
  report(state);
}
BENCHMARK(BM_ResampleTo16k_300s_48kHz)->Unit(benchmark::kMillisecond);

// 300 s of stereo float at 48 kHz in 10 ms blocks, as a capture thread delivers them.
void BM_OnInputData_300s_Stereo48kHz(benchmark::State& state) {
  constexpr uint32_t kRate = 48000;
  constexpr size_t kBlockFrames = 480;
  const auto block_audio = tone(static_cast<size_t>(kSeconds * kRate), kRate, 2);
  const size_t blocks = block_audio.size() / (kBlockFrames * 2);
  for (auto _ : state) {
    CaptureState capture;
    capture.samples = std::make_shared<SampleBuffer>();
    capture.samples->lock()->reserve(kReservedSamples);
    capture.level = std::make_shared<LevelCell>();
    capture.channels = 2;
    capture.meter.window_frames = LevelMeter::window_frames_for(kRate);
    for (size_t b = 0; b < blocks; ++b)
      on_input_data<float>(capture,
                           std::span<const float>(block_audio.data() + b * kBlockFrames * 2, kBlockFrames * 2));
    benchmark::DoNotOptimize(capture.level->load());
  }
  report(state);
}
BENCHMARK(BM_OnInputData_300s_Stereo48kHz)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavik
