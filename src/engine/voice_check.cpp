/*
 * Measures how much of a 16 kHz clip is speech by handing consecutive 480-sample frames to a
 * detector made fresh from a factory for each clip. The default factory wraps the fvad C API in a
 * VoiceDetector that owns its instance and frees it on destruction.
 */
#include "engine/voice_check.h"

#include "engine/vad/fvad.h"

namespace tavik {
namespace {

class FvadDetector final : public VoiceDetector {
 public:
  explicit FvadDetector(Fvad* inst) : inst_(inst) {}
  // Copying is deleted so that the owned instance is freed exactly once.
  ~FvadDetector() override { fvad_free(inst_); }
  FvadDetector(const FvadDetector&) = delete;
  FvadDetector& operator=(const FvadDetector&) = delete;

  bool is_voiced(std::span<const int16_t> frame) override {
    // A -1 from fvad_process, for a frame of the wrong length, counts as unvoiced, the same as 0.
    return fvad_process(inst_, frame.data(), frame.size()) == 1;
  }

 private:
  Fvad* inst_;
};

}  // namespace

std::unique_ptr<VoiceDetector> make_fvad_detector() {
  Fvad* inst = fvad_new();
  if (!inst) return nullptr;
  // Neither can fail with these values.
  fvad_set_sample_rate(inst, 16000);
  fvad_set_mode(inst, 3);
  return std::make_unique<FvadDetector>(inst);
}

Result<float, std::string> voiced_seconds(const VoiceDetectorFactory& make_detector, std::span<const int16_t> samples) {
  auto detector = make_detector();
  if (!detector) return Err(std::string(kDetectorAllocationFailed));
  unsigned voiced = 0;
  // The bound at + 480 <= size keeps the final partial frame out: a 1000-sample clip checks frames
  // at 0 and 480 and leaves the last 40 samples unexamined.
  for (size_t at = 0; at + kVoiceFrameSamples <= samples.size(); at += kVoiceFrameSamples) {
    if (detector->is_voiced(samples.subspan(at, kVoiceFrameSamples))) ++voiced;
  }
  // Each voiced frame is worth 30 ms, so 5 voiced frames give 150 / 1000 = 0.15 s.
  return static_cast<float>(voiced * 30) / 1000.0f;
}

}  // namespace tavik
