#pragma once
// Opening the default microphone for one recording, on its "tavik-mic" thread.

#include <cstdint>
#include <memory>

#include "audio/capture/capture_buffers.h"
#include "core/mic_error.h"
#include "core/result.h"
#include "platform/audio_input.h"

namespace tavik {

struct OpenedStream {
  std::unique_ptr<AudioInputStream> stream;  // playing; destroying it stops the capture
  uint32_t sample_rate = 0;
};

// Mono 16 kHz in I16 or F32 when the device lists it (the clip's own rate,
// so no resampling), else the device's default configuration unchanged.
Result<StreamConfig, MicError> choose_input_config(AudioInputDevice& device);

Result<OpenedStream, MicError> open_input_stream(AudioInput& audio, SharedSamples samples, SharedLevel level);

// The error callback of every stream: one warning, no state.
void on_stream_error(const AudioError& error);

}  // namespace tavik
