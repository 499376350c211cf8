/*
 * Pins down how float capture samples become 16 kHz 16-bit PCM. quantize_sample clamps to [-1, 1],
 * scales by 32767 and truncates toward zero. resample_to_16k averages windows when downsampling,
 * interpolates linearly when upsampling and truncates the output length. Each test traces exact
 * outputs through these rules instead of using tolerances.
 */
#include "audio/capture/resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tavik {
namespace {

// 0.5 gives 16383 and not 16384, because 0.5 × 32767 = 16383.5 truncates. NaN maps to 0, and the
// infinities clamp like ±1.
TEST(QuantizeSample, ClampsScalesAndTruncates) {
  const std::pair<float, int16_t> rows[] = {
      {1.0f, 32767},
      {-1.0f, -32767},
      {2.5f, 32767},
      {-7.0f, -32767},
      {0.99999f, 32766},
      {-0.99999f, -32766},
      {0.0f, 0},
      {-0.0f, 0},
      {0.5f, 16383},
      {1e-6f, 0},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {std::numeric_limits<float>::infinity(), 32767},
      {-std::numeric_limits<float>::infinity(), -32767},
  };
  for (auto [x, q] : rows) EXPECT_EQ(quantize_sample(x), q) << x;
}

// Values 0, step, 2·step and so on, so that each window's average is distinct.
std::vector<float> ramp(size_t n, float step) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<float>(i) * step;
  return v;
}

TEST(ResampleTo16k, ClipRateAndEmptyInputKeepEverySample) {
  std::vector<float> in{0.5f, -0.25f, 1.0f};
  EXPECT_EQ(resample_to_16k(in, 16000), (std::vector<int16_t>{16383, -8191, 32767}));
  for (uint32_t rate : {0u, 8000u, 16000u, 44100u, 48000u}) EXPECT_TRUE(resample_to_16k({}, rate).empty()) << rate;
  EXPECT_TRUE(resample_to_16k(in, 0).empty());  // no usable ratio
}

// Ten inputs give three outputs because 10 / 3 truncates, so in[9] never reaches the output.
TEST(ResampleTo16k, FortyEightKilohertzAveragesThreesAndDropsTheRest) {
  std::vector<float> in = ramp(10, 0.01f);
  auto out = resample_to_16k(in, 48000);
  ASSERT_EQ(out.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    float mean = (in[3 * i] + in[3 * i + 1] + in[3 * i + 2]) / 3.0f;
    EXPECT_EQ(out[i], quantize_sample(mean)) << i;
  }
}

// 441 samples at 44.1 kHz span 10 ms, so there are exactly 160 outputs. The windows tile the input
// with no gap or overlap, and the last ends at 160 × 2.75625 = 441.
TEST(ResampleTo16k, FortyFourPointOneKilohertzUsesWindowsOfTwoOrThree) {
  std::vector<float> in = ramp(441, 1.0f / 441.0f);
  auto out = resample_to_16k(in, 44100);
  ASSERT_EQ(out.size(), 160u);
  // Each output is the mean of in[start .. end), with start = trunc(i * 2.75625).
  size_t covered = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    size_t start = static_cast<size_t>(i * 2.75625);
    size_t end = std::min<size_t>(static_cast<size_t>((i + 1) * 2.75625), 441);
    ASSERT_TRUE(end - start == 2 || end - start == 3) << i;
    EXPECT_EQ(start, covered) << i;
    covered = end;
    float sum = 0.0f;
    for (size_t k = start; k < end; ++k) sum += in[k];
    EXPECT_EQ(out[i], quantize_sample(sum / static_cast<float>(end - start))) << i;
  }
}

// At 8 kHz, output i sits at input position i / 2. Position 1.5 blends 0.5 and -0.5 to 0. Position
// 3.5 lies past the last index, so 0.25 (8191) is held.
TEST(ResampleTo16k, UpsamplingInterpolatesAndHoldsTheLastSample) {
  std::vector<float> in{0.0f, 0.5f, -0.5f, 0.25f};
  auto out = resample_to_16k(in, 8000);
  EXPECT_EQ(out,
            (std::vector<int16_t>{0, quantize_sample(0.25f), 16383, 0, -16383, quantize_sample(-0.125f), 8191, 8191}));
  // 5 kHz: positions 0, 0.3125, 0.625, 0.9375, 1.25 ... up to the last index.
  std::vector<float> two{0.0f, 1.0f};
  auto five = resample_to_16k(two, 5000);
  ASSERT_EQ(five.size(), 6u);
  EXPECT_EQ(five[1], quantize_sample(0.3125f));
  EXPECT_EQ(five[3], quantize_sample(0.9375f));
  EXPECT_EQ(five[4], 32767);  // index 1 is the last: it is held
  EXPECT_EQ(five[5], 32767);
}

// The length is n × 16000 / rate, truncated: 7 at 32 kHz gives 3.5 → 3, 5 at 96 kHz gives 0, and
// 100 at 11025 Hz gives 145. At 16001 Hz the expected length is 15999. A constant 0.25 stays 8191.
TEST(ResampleTo16k, LowAndOddRatesGiveTheTruncatedLength) {
  const std::tuple<uint32_t, size_t, size_t> rows[] = {
      {1, 3, 48000},     {22050, 22050, 16000}, {32000, 7, 3},         {96000, 5, 0},
      {11025, 100, 145}, {47999, 47999, 16000}, {16001, 16001, 15999},
  };
  for (auto [rate, n, m] : rows) {
    std::vector<float> in(n, 0.25f);
    auto out = resample_to_16k(in, rate);
    ASSERT_EQ(out.size(), m) << rate;
    for (int16_t s : out) ASSERT_EQ(s, 8191) << rate;
  }
}

}  // namespace
}  // namespace tavik
