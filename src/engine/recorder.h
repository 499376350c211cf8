#pragma once
// The microphone as the engine sees it. Every call is made with the engine's
// recorder lock held.

#include <cstdint>
#include <vector>

#include "core/mic_error.h"
#include "core/result.h"

namespace tavik {

class Recorder {
 public:
  virtual ~Recorder() = default;
  virtual Result<void, MicError> start() = 0;
  // The clip: mono signed 16-bit samples at 16,000 Hz.
  virtual Result<std::vector<int16_t>, MicError> stop() = 0;
  virtual bool is_recording() = 0;
};

}  // namespace tavik
