/*
 * Opens the default input device for one capture: picks a stream configuration, builds a data
 * callback for its sample format that owns the shared sample buffer and level cell, then builds
 * and starts the stream. A failure at any step becomes a MicError, and the stream is returned only
 * once it is playing, together with its sample rate.
 */
#include "audio/capture/input_stream.h"

#include <fmt/format.h>
#include <algorithm>

#include "audio/capture/capture_callback.h"
#include "audio/capture/mic_error_from_audio.h"
#include "audio/capture/resample.h"
#include "core/log.h"

namespace tavik {
namespace {

constexpr std::string_view kTarget = "tavik_lib::audio::capture";

template <class T>
std::function<void(std::span<const T>)> callback_for(CaptureState state) {
  // The state is moved into the lambda, which is mutable so on_input_data can carry the meter's
  // state from block to block.
  return [state = std::move(state)](std::span<const T> block) mutable { on_input_data<T>(state, block); };
}

// The data callback instance for the format; nothing for the formats the
// program does not convert.
std::optional<InputDataCallback> data_callback(SampleFormat format, CaptureState state) {
  switch (format) {
    case SampleFormat::I16: return callback_for<int16_t>(std::move(state));
    case SampleFormat::I32: return callback_for<int32_t>(std::move(state));
    case SampleFormat::U8: return callback_for<uint8_t>(std::move(state));
    case SampleFormat::U16: return callback_for<uint16_t>(std::move(state));
    case SampleFormat::F32: return callback_for<float>(std::move(state));
    case SampleFormat::F64: return callback_for<double>(std::move(state));
    default: return std::nullopt;
  }
}

}  // namespace

Result<StreamConfig, MicError> choose_input_config(AudioInputDevice& device) {
  auto ranges = device.supported_input_configs();
  if (ranges) {
    // Only a mono range containing 16 kHz in I16 or F32 qualifies; the first such range in the
    // device's order wins.
    auto qualifies = [](const InputConfigRange& r) {
      return r.channels == 1 && r.min_rate <= kClipRate && r.max_rate >= kClipRate &&
             (r.format == SampleFormat::I16 || r.format == SampleFormat::F32);
    };
    auto it = std::find_if(ranges->begin(), ranges->end(), qualifies);
    if (it != ranges->end()) return StreamConfig{1, kClipRate, it->format};
  }
  // A list that cannot be had counts as empty.
  auto fallback = device.default_input_config();
  if (!fallback) return Err(mic_error_from_audio(fallback.error()));
  return *fallback;
}

Result<OpenedStream, MicError> open_input_stream(AudioInput& audio, SharedSamples samples, SharedLevel level) {
  auto device = audio.default_input_device();
  if (!device) return Err(MicError::no_device());

  auto config = choose_input_config(*device);
  if (!config) return Err(std::move(config).error());

  CaptureState state;
  state.samples = std::move(samples);
  state.level = std::move(level);
  // Keeps the frame width at least 1 even when the configuration reports 0 channels.
  state.channels = std::max<size_t>(1, config->channels);
  // At 48 kHz this gives 48000 * 33 / 1000 = 1584 frames per meter window.
  state.meter.window_frames = LevelMeter::window_frames_for(config->sample_rate);
  auto data = data_callback(config->format, std::move(state));
  if (!data)
    return Err(MicError::other(fmt::format("unsupported sample format {}", sample_format_name(config->format))));
  // No resampling ratio exists for a rate of 0.
  if (config->sample_rate == 0) return Err(MicError::other("unsupported sample rate 0"));

  // The callback exists before the stream is built, so an unsupported format fails without
  // building a stream.
  auto stream = device->build_input_stream(*config, std::move(*data), on_stream_error);
  if (!stream) return Err(mic_error_from_audio(stream.error()));
  auto played = (*stream)->play();
  if (!played) {
    // A stream that was built but would not play is destroyed before the error returns.
    stream->reset();
    return Err(mic_error_from_audio(played.error()));
  }
  return OpenedStream{std::move(*stream), config->sample_rate};
}

void on_stream_error(const AudioError& error) { log::warn(kTarget, "microphone stream error: {}", error.describe()); }

}  // namespace tavik
