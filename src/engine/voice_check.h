#pragma once
// The voice check of a 16 kHz clip: how much of it a voice activity detector
// judges to be speech, counted in whole 30 ms frames.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "core/result.h"

namespace tavik {

inline constexpr size_t kVoiceFrameSamples = 480;  // 30 ms at 16 kHz

class VoiceDetector {
 public:
  virtual ~VoiceDetector() = default;
  // True when the frame of kVoiceFrameSamples samples holds speech.
  virtual bool is_voiced(std::span<const int16_t> frame) = 0;
};

// A detector set up for 16 kHz in its most aggressive mode, made anew for
// each clip; nothing when one cannot be allocated.
using VoiceDetectorFactory = std::function<std::unique_ptr<VoiceDetector>()>;

// The WebRTC detector (mode 3).
std::unique_ptr<VoiceDetector> make_fvad_detector();

inline constexpr const char* kDetectorAllocationFailed =
    "fvad_new() did not return a valid instance (memory allocation error)";

// Seconds of speech: the voiced whole frames from the start of the clip, each
// worth 30 ms (the trailing samples short of a frame are not examined). An
// error text when no detector could be made.
Result<float, std::string> voiced_seconds(const VoiceDetectorFactory& make_detector, std::span<const int16_t> samples);

}  // namespace tavik
