#pragma once
// The conversion of a recording to the clip the pipeline expects: 16,000 Hz,
// mono, signed 16-bit.

#include <cstdint>
#include <span>
#include <vector>

namespace tavik {

inline constexpr uint32_t kClipRate = 16000;

// Clamps to [-1, 1], scales by 32767 and truncates toward zero; NaN gives 0.
int16_t quantize_sample(float x);

// Averages down from higher rates, interpolates linearly up from lower ones.
// A rate of 0 has no usable ratio and gives an empty clip.
std::vector<int16_t> resample_to_16k(std::span<const float> samples, uint32_t rate);

}  // namespace tavik
