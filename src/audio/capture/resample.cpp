/*
 * Turns float samples at any rate into the 16 kHz signed 16-bit clip. Equal rates are only
 * quantized, higher rates are averaged over blocks per output sample, lower ones are interpolated
 * linearly, and every result passes through quantize_sample.
 */
#include "audio/capture/resample.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace tavik {

int16_t quantize_sample(float x) {
  // NaN would pass the clamp and has no integer value.
  if (std::isnan(x)) return 0;
  // Example: 0.5 scales to 16383.5 and truncates to 16383; 2.0 clamps to 1 and gives 32767.
  const float scaled = std::clamp(x, -1.0f, 1.0f) * 32767.0f;
  return static_cast<int16_t>(scaled);  // within -32767 ... 32767, truncated toward zero
}

std::vector<int16_t> resample_to_16k(std::span<const float> in, uint32_t rate) {
  const size_t n = in.size();
  if (n == 0 || rate == kClipRate) {
    std::vector<int16_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = quantize_sample(in[i]);
    return out;
  }
  // A zero rate would make the ratio 0 and the length below a division by zero.
  if (rate == 0) return {};

  const double ratio = static_cast<double>(rate) / 16000.0;
  const double length = static_cast<double>(n) / ratio;
  // The clip length is n / ratio, truncated: 4800 samples at 48 kHz give ratio 3 and 1600 outputs,
  // each the mean of three inputs.
  const size_t m = length > 0.0 ? static_cast<size_t>(length) : 0;
  std::vector<int16_t> out(m);
  if (ratio > 1.0) {
    for (size_t i = 0; i < m; ++i) {
      const size_t start = std::min(static_cast<size_t>(static_cast<double>(i) * ratio), n - 1);
      size_t end = static_cast<size_t>(static_cast<double>(i + 1) * ratio);
      end = std::min(end, n);
      // Every output averages at least one input, so the divisor below is never zero.
      end = std::max(end, start + 1);
      end = std::min(end, n);
      float sum = 0.0f;
      for (size_t k = start; k < end; ++k) sum += in[k];
      out[i] = quantize_sample(sum / static_cast<float>(end - start));
    }
  } else {
    for (size_t i = 0; i < m; ++i) {
      const double pos = static_cast<double>(i) * ratio;
      const size_t k = std::min(static_cast<size_t>(pos), n - 1);
      const float a = in[k];
      const float b = k + 1 < n ? in[k + 1] : a;
      // At 8 kHz (ratio 0.5), output 3 sits at position 1.5, halfway between in[1] and in[2]; past
      // the end, the last input is held.
      const float frac = static_cast<float>(pos - static_cast<double>(k));
      out[i] = quantize_sample((b - a) * frac + a);
    }
  }
  return out;
}

}  // namespace tavik
