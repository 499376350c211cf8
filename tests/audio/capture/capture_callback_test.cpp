/*
 * Tests the capture callback path: how each device sample format is converted to float, how
 * on_input_data mixes interleaved frames into mono samples appended to the shared buffer, and how
 * a full buffer drops whole blocks before they reach the level meter. Capture builds a fresh
 * CaptureState for each case, so no buffer, level or meter state is shared between cases.
 */
#include "audio/capture/capture_callback.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tavik {
namespace {

// Holds a complete CaptureState with its own buffer and level cell. feed returns everything
// appended so far, not just the samples of the block just fed.
struct Capture {
  CaptureState state;
  explicit Capture(size_t channels, uint32_t window_frames = 1000) {
    state.samples = std::make_shared<SampleBuffer>();
    state.level = std::make_shared<LevelCell>();
    state.channels = channels;
    state.meter.window_frames = window_frames;
  }
  template <class T>
  std::vector<float> feed(std::vector<T> block) {
    on_input_data<T>(state, block);
    return state.samples->get();
  }
};

TEST(SampleConversion, EachFormat) {
  EXPECT_EQ(sample_to_f32(int16_t{0}), 0.0f);
  // Signed 16-bit samples are divided by 32768, so -32768 maps to exactly -1 and 32767 falls just
  // short of 1 (32767/32768 = 0.999969482421875).
  EXPECT_EQ(sample_to_f32(int16_t{16384}), 0.5f);
  EXPECT_EQ(sample_to_f32(int16_t{-32768}), -1.0f);
  EXPECT_EQ(sample_to_f32(int16_t{32767}), 0.999969482421875f);
  EXPECT_EQ(sample_to_f32(int32_t{2147483647}), 1.0f);  // rounds up to 2^31 first
  EXPECT_EQ(sample_to_f32(int32_t{-2147483647 - 1}), -1.0f);
  EXPECT_EQ(sample_to_f32(int32_t{1 << 30}), 0.5f);
  // Unsigned formats are centred on their midpoint. For 8 bits, 128 maps to 0, 0 maps to -1, and
  // 255 maps to 127/128 = 0.9921875. For 16 bits, 65535 maps to 32767/32768.
  EXPECT_EQ(sample_to_f32(uint8_t{128}), 0.0f);
  EXPECT_EQ(sample_to_f32(uint8_t{0}), -1.0f);
  EXPECT_EQ(sample_to_f32(uint8_t{255}), 0.9921875f);
  EXPECT_EQ(sample_to_f32(uint16_t{0}), -1.0f);
  EXPECT_EQ(sample_to_f32(uint16_t{32768}), 0.0f);
  EXPECT_EQ(sample_to_f32(uint16_t{65535}), 0.999969482421875f);
  EXPECT_EQ(sample_to_f32(1.5f), 1.5f);  // floats pass unclamped
  EXPECT_EQ(sample_to_f32(-3.0), -3.0f);
  EXPECT_EQ(sample_to_f32(0.1), 0.1f);  // the nearest float
}

// Doubles narrow by ordinary float rounding, with no clamping. A value no more than half an ulp
// above the largest float rounds down to it. A value exactly halfway to the next power of two
// rounds to infinity, and NaN stays NaN.
TEST(SampleConversion, DoublesPastTheFloatRangeAreInfinitiesOrTheLargestFloat) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kMax = std::numeric_limits<float>::max();
  EXPECT_EQ(sample_to_f32(1e300), kInf);
  EXPECT_EQ(sample_to_f32(-1e300), -kInf);
  EXPECT_EQ(sample_to_f32(std::numeric_limits<double>::infinity()), kInf);
  EXPECT_EQ(sample_to_f32(static_cast<double>(kMax) * (1 + 1e-9)), kMax);  // within half an ulp
  EXPECT_EQ(sample_to_f32(0x1.ffffffp127), kInf);
  EXPECT_TRUE(std::isnan(sample_to_f32(std::numeric_limits<double>::quiet_NaN())));
}

TEST(OnInputData, MixesFramesToTheirMean) {
  // The block and the channel count; the appended mono samples.
  EXPECT_EQ(Capture(2).feed<int16_t>({16384, -16384, 32767, 32767}), (std::vector<float>{0.0f, 0.999969482421875f}));
  EXPECT_EQ(Capture(3).feed<float>({0.3f, 0.6f, 0.9f, 0.5f, 0.25f}),
            (std::vector<float>{(0.3f + 0.6f + 0.9f) / 3.0f, 0.375f}));  // partial last frame: its own mean
  // With 0 channels every sample counts as its own frame, so the conversion passes through
  // unmixed.
  EXPECT_EQ(Capture(0).feed<uint8_t>({0, 128, 255}), (std::vector<float>{-1.0f, 0.0f, 0.9921875f}));
  EXPECT_EQ(Capture(1).feed<double>({0.25, -0.5}), (std::vector<float>{0.25f, -0.5f}));
  // -1 and 32767/32768 average to -1/65536, which is written here as -0.5/32768.
  EXPECT_EQ(Capture(2).feed<uint16_t>({0, 65535}), (std::vector<float>{-0.5f / 32768.0f}));
  // An empty block appends nothing, even with 4 channels.
  EXPECT_EQ(Capture(4).feed<int32_t>({}), std::vector<float>{});
}

TEST(OnInputData, BlocksAppendInOrder) {
  Capture c(2);
  c.feed<float>({0.5f, 0.5f, 1.0f});
  // The trailing 1.0 of the first block becomes its own partial frame rather than waiting to pair
  // with the next block. The second block's (-1, 0) therefore mixes to -0.5 independently.
  EXPECT_EQ(c.feed<float>({-1.0f, 0.0f}), (std::vector<float>{0.5f, 1.0f, -0.5f}));
}

// The size check happens before appending, and a block is either appended whole or dropped whole.
// One slot short of kMaxCapturedSamples still takes all 4 samples, ending 3 past the limit. At or
// past the limit, nothing is added.
TEST(OnInputData, DropsWholeBlocksOnceTheBufferIsFull) {
  struct Row {
    size_t already;
    size_t appended;
  };
  const Row rows[] = {{kMaxCapturedSamples - 1, 4}, {kMaxCapturedSamples, 0}, {kMaxCapturedSamples + 3, 0}};
  for (auto r : rows) {
    Capture c(1, 2);
    c.state.samples->lock()->assign(r.already, 0.0f);
    // A level of 0.25 and one pending frame are preset so the test can tell whether the meter saw
    // the block.
    c.state.level->store(0.25f);
    c.state.meter.frames = 1;
    on_input_data<float>(c.state, std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f});
    EXPECT_EQ(c.state.samples->lock()->size(), r.already + r.appended) << r.already;
    // A dropped block does not reach the meter.
    if (r.appended == 0) {
      EXPECT_EQ(c.state.level->load(), 0.25f);
      EXPECT_EQ(c.state.meter.frames, 1u);
    } else {
      EXPECT_EQ(c.state.meter.frames, 1u);  // 1 + 4 frames: two windows of 2, one frame over
      EXPECT_NE(c.state.level->load(), 0.25f);
    }
  }
}

}  // namespace
}  // namespace tavik
