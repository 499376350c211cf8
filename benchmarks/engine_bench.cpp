// The worker's own work on the longest clip (300 s at 16 kHz): the voice
// check and the WAV encoding. Target: under 150 ms together.

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>

#include "engine/voice_check.h"
#include "engine/wav.h"

namespace {

// Alternating second-long stretches of a voiced-like harmonic signal and of low noise.
std::vector<int16_t> long_clip() {
  std::vector<int16_t> out(300 * 16000);
  std::mt19937 rng(1);
  std::uniform_int_distribution<int> noise(-40, 40);
  for (size_t i = 0; i < out.size(); ++i) {
    double t = static_cast<double>(i) / 16000.0;
    double v = noise(rng);
    if ((i / 16000) % 2 == 0)
      v += 6000 * std::sin(2 * std::numbers::pi * 140 * t) + 3000 * std::sin(2 * std::numbers::pi * 420 * t);
    out[i] = static_cast<int16_t>(v);
  }
  return out;
}

void BM_VoiceCheckAndWav300s(benchmark::State& state) {
  const auto clip = long_clip();
  for (auto _ : state) {
    auto voiced = tavik::voiced_seconds(tavik::make_fvad_detector, clip);
    auto wav = tavik::encode_wav(clip);
    benchmark::DoNotOptimize(voiced);
    benchmark::DoNotOptimize(wav.data());
  }
}
BENCHMARK(BM_VoiceCheckAndWav300s)->Unit(benchmark::kMillisecond);

void BM_VoiceCheck300s(benchmark::State& state) {
  const auto clip = long_clip();
  for (auto _ : state) benchmark::DoNotOptimize(tavik::voiced_seconds(tavik::make_fvad_detector, clip));
}
BENCHMARK(BM_VoiceCheck300s)->Unit(benchmark::kMillisecond);

void BM_Wav300s(benchmark::State& state) {
  const auto clip = long_clip();
  for (auto _ : state) {
    auto wav = tavik::encode_wav(clip);
    benchmark::DoNotOptimize(wav.data());
  }
}
BENCHMARK(BM_Wav300s)->Unit(benchmark::kMillisecond);

}  // namespace
