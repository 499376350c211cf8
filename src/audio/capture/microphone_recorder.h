#pragma once
// The Recorder of this platform: each recording runs on a "tavik-mic" thread
// that opens the default input stream, keeps it open until the recording is
// stopped and reports the input level every 33 ms.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "audio/capture/capture_buffers.h"
#include "core/channel.h"
#include "core/mic_error.h"
#include "core/result.h"
#include "engine/listeners.h"
#include "engine/recorder.h"
#include "platform/audio_input.h"

namespace tavik {

inline constexpr std::chrono::milliseconds kMicStartTimeout{3000};
inline constexpr std::chrono::milliseconds kLevelInterval{33};

struct StopSignal {};

// What "tavik-mic" receives.
struct MicThreadContext {
  Sender<Result<uint32_t, MicError>> result;  // one message: the stream's rate, or why it did not open
  Receiver<StopSignal> stop;                  // a message, or the sender's release, ends the recording
  SharedSamples samples;
  std::shared_ptr<const LevelListener> on_level;
  std::shared_ptr<AudioInput> audio;
};

void run_microphone_thread(MicThreadContext context);

class MicrophoneRecorder : public Recorder {
 public:
  MicrophoneRecorder(std::shared_ptr<AudioInput> audio, LevelListener on_level);
  // A running capture is let go: its thread sees the closed stop channel,
  // closes the stream and ends by itself; no clip is made.
  ~MicrophoneRecorder() override;
  MicrophoneRecorder(const MicrophoneRecorder&) = delete;
  MicrophoneRecorder& operator=(const MicrophoneRecorder&) = delete;

  Result<void, MicError> start() override { return start_microphone(); }
  Result<std::vector<int16_t>, MicError> stop() override { return stop_microphone(); }
  bool is_recording() override { return microphone_is_recording(); }

  Result<void, MicError> start_microphone();
  Result<std::vector<int16_t>, MicError> stop_microphone();
  bool microphone_is_recording() const { return active_.has_value(); }

 private:
  struct ActiveCapture {
    Sender<StopSignal> stop;
    std::thread thread;
    SharedSamples samples;
    uint32_t sample_rate = 0;
  };

  std::optional<ActiveCapture> active_;
  std::shared_ptr<const LevelListener> on_level_;
  std::shared_ptr<AudioInput> audio_;
};

}  // namespace tavik
