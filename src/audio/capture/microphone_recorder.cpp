#include "audio/capture/microphone_recorder.h"

#include "platform/thread_name.h"

#include <system_error>

#include "audio/capture/input_stream.h"
#include "audio/capture/resample.h"
#include "core/os_error.h"

namespace tavik {

void run_microphone_thread(MicThreadContext context) {
  auto level = std::make_shared<LevelCell>();
  auto opened = open_input_stream(*context.audio, std::move(context.samples), level);
  if (!opened) {
    context.result.send(Err(std::move(opened).error()));
    return;
  }
  // Nobody may be waiting any more; the stop channel then is closed already.
  context.result.send(opened->sample_rate);
  context.result.release();
  for (;;) {
    // A fresh deadline before every wait keeps listener calls at least 33 ms apart.
    if (context.stop.recv_for(kLevelInterval) || context.stop.disconnected()) break;
    try {
      (*context.on_level)(level->load());
    } catch (...) {
      // A failing listener costs one level report, not the recording.
    }
  }
  opened->stream.reset();
}

MicrophoneRecorder::MicrophoneRecorder(std::shared_ptr<AudioInput> audio, LevelListener on_level)
    : on_level_(std::make_shared<const LevelListener>(std::move(on_level))), audio_(std::move(audio)) {}

MicrophoneRecorder::~MicrophoneRecorder() {
  if (!active_) return;
  active_->stop.release();
  active_->thread.detach();
}

Result<void, MicError> MicrophoneRecorder::start_microphone() {
  if (active_) return {};

  auto samples = std::make_shared<SampleBuffer>();
  samples->lock()->reserve(kReservedSamples);
  auto [stop_tx, stop_rx] = channel<StopSignal>();
  auto [result_tx, result_rx] = channel<Result<uint32_t, MicError>>();

  std::thread thread;
  try {
    thread = std::thread(
        [](MicThreadContext context) {
          platform::set_current_thread_name("tavik-mic");
          try {
            run_microphone_thread(std::move(context));
          } catch (...) {
            // The recorder sees a thread that ended without a result.
          }
        },
        MicThreadContext{std::move(result_tx), std::move(stop_rx), samples, on_level_, audio_});
  } catch (const std::system_error& e) {
    return Err(MicError::other(os_error_text(e.code().value())));
  }

  auto result = result_rx.recv_for(kMicStartTimeout);
  if (result && result->ok()) {
    active_ = ActiveCapture{std::move(stop_tx), std::move(thread), std::move(samples), result->value()};
    return {};
  }
  // The thread runs on by itself; releasing the stop sender makes it close a
  // stream that opens late.
  thread.detach();
  if (result) return Err(std::move(*result).error());
  return Err(MicError::other("microphone did not start"));
}

Result<std::vector<int16_t>, MicError> MicrophoneRecorder::stop_microphone() {
  if (!active_) return Err(MicError::not_recording());
  ActiveCapture capture = std::move(*active_);
  active_.reset();

  capture.stop.send(StopSignal{});
  if (capture.thread.joinable()) capture.thread.join();
  std::vector<float> samples;
  {
    auto buffer = capture.samples->lock();
    samples = std::move(*buffer);
    *buffer = std::vector<float>();
  }
  return resample_to_16k(samples, capture.sample_rate);
}

}  // namespace tavik
