#pragma once
// What a running capture shares between the audio layer's capture thread, the
// "tavik-mic" thread and the recorder: the mono samples and the input level.

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/guarded.h"

namespace tavik {

// Mono 32-bit float samples at the stream's rate.
using SampleBuffer = Guarded<std::vector<float>>;
using SharedSamples = std::shared_ptr<SampleBuffer>;

// Room reserved at the start of a recording: 30 s at 48 kHz.
inline constexpr size_t kReservedSamples = 1'440'000;
// Blocks that arrive once the buffer holds this many samples are dropped: 600 s at 48 kHz.
inline constexpr size_t kMaxCapturedSamples = 20 * kReservedSamples;

// The bits of one 32-bit float, written by the data callback and read by the
// microphone thread; single atomic accesses with no further ordering.
class LevelCell {
 public:
  void store(float level) { bits_.store(std::bit_cast<uint32_t>(level), std::memory_order_relaxed); }
  float load() const { return std::bit_cast<float>(bits_.load(std::memory_order_relaxed)); }

 private:
  std::atomic<uint32_t> bits_{0};  // the bits of 0.0f
};
using SharedLevel = std::shared_ptr<LevelCell>;

}  // namespace tavik
