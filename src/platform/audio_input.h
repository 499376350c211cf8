#pragma once
// The audio input layer under microphone capture: the default input device,
// its configurations, and an input stream that delivers interleaved sample
// blocks of one format to a data callback on a capture thread of its own.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.h"

namespace tavik {

enum class SampleFormat { I8, I16, I24, I32, I64, U8, U16, U24, U32, U64, F32, F64, DsdU8, DsdU16, DsdU32 };

// The short name that messages show ("I24").
constexpr std::string_view sample_format_name(SampleFormat f) {
  constexpr std::string_view names[] = {"I8",  "I16", "I24", "I32", "I64",   "U8",     "U16",   "U24",
                                        "U32", "U64", "F32", "F64", "DsdU8", "DsdU16", "DsdU32"};
  return names[static_cast<size_t>(f)];
}

struct AudioError {
  enum class Kind {
    DeviceBusy,
    RouteChanged,
    DeviceNotAvailable,
    HostNotAvailable,
    InvalidArgument,
    PermissionDenied,
    RealtimeDenied,
    ResourceLimit,
    ConfigInvalidated,
    ConfigNotSupported,
    OperationNotSupported,
    Xrun,
    BackendError,
    Other,
  };
  Kind kind = Kind::Other;
  std::optional<std::string> message;

  static std::string_view kind_text(Kind k) {
    switch (k) {
      case Kind::DeviceBusy:
        return "The requested device is temporarily busy. Another application or stream may be using it.";
      case Kind::RouteChanged:
        return "The audio route changed. The stream was automatically rerouted to a different device.";
      case Kind::DeviceNotAvailable:
        return "The requested audio device is not available. It may have been disconnected.";
      case Kind::HostNotAvailable:
        return "The requested audio host is not available. The subsystem or daemon may not be installed or running.";
      case Kind::InvalidArgument: return "Invalid input or argument.";
      case Kind::PermissionDenied: return "Permission denied. Grant the required access and retry.";
      case Kind::RealtimeDenied:
        return "Real-time scheduling was refused for the audio thread. Audio may be subject to increased latency or "
               "glitches under load.";
      case Kind::ResourceLimit: return "An OS resource limit was reached. Freeing resources and retrying may succeed.";
      case Kind::ConfigInvalidated: return "The stream configuration is no longer valid and must be rebuilt.";
      case Kind::ConfigNotSupported: return "The requested stream configuration is not supported by the device.";
      case Kind::OperationNotSupported: return "The requested operation is not supported.";
      case Kind::Xrun: return "A buffer underrun or overrun occurred.";
      case Kind::BackendError: return "The audio backend returned an unclassified error.";
      case Kind::Other: break;
    }
    return "An error occurred.";
  }

  // The message when there is one, else the kind's fixed text.
  std::string describe() const { return message ? *message : std::string(kind_text(kind)); }
};

// One entry of a device's supported input configurations.
struct InputConfigRange {
  uint16_t channels = 0;
  uint32_t min_rate = 0;
  uint32_t max_rate = 0;
  SampleFormat format = SampleFormat::F32;
};

struct StreamConfig {
  uint16_t channels = 0;
  uint32_t sample_rate = 0;  // frames per second
  SampleFormat format = SampleFormat::F32;
};

// The data callback, typed by the stream's sample format; the alternative must
// match StreamConfig::format. Each call gets one block of interleaved samples.
using InputDataCallback =
    std::variant<std::function<void(std::span<const int16_t>)>, std::function<void(std::span<const int32_t>)>,
                 std::function<void(std::span<const uint8_t>)>, std::function<void(std::span<const uint16_t>)>,
                 std::function<void(std::span<const float>)>, std::function<void(std::span<const double>)>>;

// Runtime failures of a running stream; called on a thread of the layer.
using StreamErrorCallback = std::function<void(const AudioError&)>;

// Destroying the stream stops the capture; it returns once no data callback
// runs any more (or, when the system does not let go in time, once callbacks
// can no longer reach the program).
class AudioInputStream {
 public:
  virtual ~AudioInputStream() = default;
  virtual Result<void, AudioError> play() = 0;
};

class AudioInputDevice {
 public:
  virtual ~AudioInputDevice() = default;
  // In the layer's order.
  virtual Result<std::vector<InputConfigRange>, AudioError> supported_input_configs() = 0;
  virtual Result<StreamConfig, AudioError> default_input_config() = 0;
  // The stream is built stopped; play() starts it.
  virtual Result<std::unique_ptr<AudioInputStream>, AudioError> build_input_stream(const StreamConfig& config,
                                                                                   InputDataCallback data,
                                                                                   StreamErrorCallback error) = 0;
};

class AudioInput {
 public:
  virtual ~AudioInput() = default;
  // Nothing when the system has no default input device.
  virtual std::unique_ptr<AudioInputDevice> default_input_device() = 0;
};

}  // namespace tavik
