#include "platform/linux/portaudio_input.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/log.h"

namespace tavik {
namespace {

constexpr std::string_view kTarget = "tavik_lib::audio::capture";
// How long closing a stream may keep its caller (the recorder, under the
// engine's lock) before the stream is left to close by itself.
constexpr std::chrono::seconds kCloseWait{2};
// How often a running stream is checked for having stopped by itself:
// PortAudio reports no runtime errors, its callbacks simply stop.
constexpr std::chrono::milliseconds kWatchInterval{50};

// PortAudio's set-up, device queries and stream opening are not thread-safe.
std::mutex& pa_mutex() {
  static std::mutex mu;
  return mu;
}

void silent_alsa(const char*, int, const char*, int, const char*, ...) {}
void silent_jack(const char*) {}

// ALSA and JACK print to standard error while PortAudio probes every device;
// none of it is ours to show.
void quiet_libraries() {
  static std::once_flag once;
  std::call_once(once, [] {
    snd_lib_error_set_handler(silent_alsa);
    jack_set_error_function(silent_jack);
    jack_set_info_function(silent_jack);
  });
}

AudioError audio_error(PaError err) {
  using K = AudioError::Kind;
  if (err == paUnanticipatedHostError) {
    const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo();
    long code = host ? host->errorCode : 0;
    std::string text = host && host->errorText && *host->errorText ? host->errorText : Pa_GetErrorText(err);
    // ALSA reports negative errno values.
    K kind = (code == -EACCES || code == -EPERM) ? K::PermissionDenied : K::BackendError;
    return AudioError{kind, std::move(text)};
  }
  K kind = K::Other;
  switch (err) {
    case paDeviceUnavailable: kind = K::DeviceNotAvailable; break;
    case paNotInitialized:
    case paHostApiNotFound:
    case paInvalidHostApi: kind = K::HostNotAvailable; break;
    case paInvalidChannelCount:
    case paInvalidDevice:
    case paInvalidFlag:
    case paBadIODeviceCombination:
    case paNullCallback:
    case paBadStreamPtr: kind = K::InvalidArgument; break;
    case paInvalidSampleRate:
    case paSampleFormatNotSupported:
    case paIncompatibleHostApiSpecificStreamInfo: kind = K::ConfigNotSupported; break;
    case paInsufficientMemory: kind = K::ResourceLimit; break;
    case paInputOverflowed:
    case paOutputUnderflowed: kind = K::Xrun; break;
    case paCanNotReadFromACallbackStream:
    case paCanNotWriteToACallbackStream:
    case paCanNotReadFromAnOutputOnlyStream:
    case paCanNotWriteToAnInputOnlyStream: kind = K::OperationNotSupported; break;
    default: break;
  }
  return AudioError{kind, std::string(Pa_GetErrorText(err))};
}

// One reference to an initialised PortAudio; the last one terminates it.
class PaSession {
 public:
  static std::shared_ptr<PaSession> open() {
    quiet_libraries();
    std::lock_guard lock(pa_mutex());
    if (Pa_Initialize() != paNoError) return nullptr;
    return std::shared_ptr<PaSession>(new PaSession());
  }
  ~PaSession() {
    std::lock_guard lock(pa_mutex());
    Pa_Terminate();
  }
  PaSession(const PaSession&) = delete;
  PaSession& operator=(const PaSession&) = delete;

 private:
  PaSession() = default;
};

std::optional<PaSampleFormat> pa_format(SampleFormat f) {
  switch (f) {
    case SampleFormat::I8: return paInt8;
    case SampleFormat::I16: return paInt16;
    case SampleFormat::I24: return paInt24;
    case SampleFormat::I32: return paInt32;
    case SampleFormat::U8: return paUInt8;
    case SampleFormat::F32: return paFloat32;
    default: return std::nullopt;  // U16, F64 and the rest have no PortAudio form
  }
}

// What the capture thread reaches; it outlives the stream object when a close
// is abandoned.
struct StreamContext {
  InputDataCallback data;
  StreamErrorCallback error;
  size_t channels = 1;
  std::atomic<bool> cut_off{false};  // set when the stream is left to close by itself
};

template <class T>
void deliver(StreamContext& ctx, const void* input, size_t count) {
  if (auto* f = std::get_if<std::function<void(std::span<const T>)>>(&ctx.data); f && *f)
    (*f)(std::span<const T>(static_cast<const T*>(input), count));
}

int on_pa_input(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                PaStreamCallbackFlags, void* user) {
  auto& ctx = *static_cast<StreamContext*>(user);
  if (!input || ctx.cut_off.load(std::memory_order_relaxed)) return paContinue;
  const size_t count = static_cast<size_t>(frames) * ctx.channels;
  try {
    switch (ctx.data.index()) {
      case 0: deliver<int16_t>(ctx, input, count); break;
      case 1: deliver<int32_t>(ctx, input, count); break;
      case 2: deliver<uint8_t>(ctx, input, count); break;
      case 3: deliver<uint16_t>(ctx, input, count); break;
      case 4: deliver<float>(ctx, input, count); break;
      case 5: deliver<double>(ctx, input, count); break;
    }
  } catch (...) {
    // Nothing may unwind into PortAudio; the block is lost.
  }
  return paContinue;
}

// A flag that one thread raises and another waits for.
struct Signal {
  std::mutex mu;
  std::condition_variable cv;
  bool raised = false;
  void raise() {
    {
      std::lock_guard lock(mu);
      raised = true;
    }
    cv.notify_all();
  }
  template <class D>
  bool wait_for(D timeout) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, timeout, [&] { return raised; });
  }
};

class PortAudioStream : public AudioInputStream {
 public:
  PortAudioStream(std::shared_ptr<PaSession> session, std::shared_ptr<std::atomic<bool>> stale, PaStream* stream,
                  std::shared_ptr<StreamContext> ctx)
      : session_(std::move(session)), stale_(std::move(stale)), stream_(stream), ctx_(std::move(ctx)) {}

  ~PortAudioStream() override {
    if (watcher_.joinable()) {
      stop_watching_.raise();
      watcher_.join();
    }
    close();
  }

  Result<void, AudioError> play() override {
    {
      std::lock_guard lock(pa_mutex());
      if (PaError err = Pa_StartStream(stream_); err != paNoError) {
        stale_->store(true);
        return Err(audio_error(err));
      }
    }
    try {
      watcher_ = std::thread([this] { watch(); });
    } catch (const std::system_error&) {
      // Capture works without the watch; only a stream that dies goes unreported.
    }
    return {};
  }

 private:
  void watch() {
    while (!stop_watching_.wait_for(kWatchInterval)) {
      if (Pa_IsStreamActive(stream_) != 1) {
        stale_->store(true);  // the next recording looks for devices afresh
        if (ctx_->error) ctx_->error(AudioError{AudioError::Kind::DeviceNotAvailable, std::nullopt});
        return;
      }
    }
  }

  // Stops and closes the stream, waiting a bounded time: a stalled sound
  // server can hold Pa_StopStream for many seconds.
  void close() {
    auto done = std::make_shared<Signal>();
    auto job = [stream = stream_, session = std::move(session_), ctx = ctx_, done]() mutable {
      Pa_StopStream(stream);
      Pa_CloseStream(stream);
      session.reset();
      done->raise();
    };
    std::thread closer;
    try {
      closer = std::thread(job);  // a copy: job stays whole if no thread can be had
    } catch (const std::system_error&) {
      job();
      return;
    }
    if (done->wait_for(kCloseWait)) {
      closer.join();
      return;
    }
    ctx_->cut_off.store(true, std::memory_order_relaxed);
    stale_->store(true);
    closer.detach();
    log::warn(kTarget, "the audio stream did not close within {} s; it is left to close by itself",
              kCloseWait.count());
  }

  std::shared_ptr<PaSession> session_;
  std::shared_ptr<std::atomic<bool>> stale_;
  PaStream* stream_;
  std::shared_ptr<StreamContext> ctx_;
  Signal stop_watching_;
  std::thread watcher_;
};

class PortAudioDevice : public AudioInputDevice {
 public:
  PortAudioDevice(std::shared_ptr<PaSession> session, std::shared_ptr<std::atomic<bool>> stale, PaDeviceIndex index,
                  const PaDeviceInfo& info)
      : session_(std::move(session)),
        stale_(std::move(stale)),
        index_(index),
        max_channels_(info.maxInputChannels),
        default_rate_(info.defaultSampleRate),
        latency_(info.defaultHighInputLatency) {}

  // PortAudio can only test one configuration at a time, and each test opens
  // the device for some milliseconds; so the list holds only the entries a
  // recording can prefer: mono at 16 kHz, in I16 and in F32.
  Result<std::vector<InputConfigRange>, AudioError> supported_input_configs() override {
    std::vector<InputConfigRange> out;
    std::lock_guard lock(pa_mutex());
    if (max_channels_ < 1) return out;
    for (SampleFormat format : {SampleFormat::I16, SampleFormat::F32}) {
      PaStreamParameters p{index_, 1, *pa_format(format), latency_, nullptr};
      if (Pa_IsFormatSupported(&p, nullptr, 16000) == paFormatIsSupported) out.push_back({1, 16000, 16000, format});
    }
    return out;
  }

  // Up to two channels at the device's default rate, in 32-bit float.
  Result<StreamConfig, AudioError> default_input_config() override {
    if (max_channels_ <= 0)
      return Err(AudioError{AudioError::Kind::InvalidArgument, std::string("Device does not support input")});
    // A rate PortAudio cannot tell comes out as 0, which the microphone refuses.
    return StreamConfig{static_cast<uint16_t>(std::min(max_channels_, 2)), rate_of(default_rate_).value_or(0),
                        SampleFormat::F32};
  }

  Result<std::unique_ptr<AudioInputStream>, AudioError> build_input_stream(const StreamConfig& config,
                                                                           InputDataCallback data,
                                                                           StreamErrorCallback error) override {
    auto format = pa_format(config.format);
    if (!format) return Err(AudioError{AudioError::Kind::ConfigNotSupported, std::nullopt});
    if (!callback_matches(config.format, data))
      return Err(AudioError{AudioError::Kind::InvalidArgument, std::string("data callback of another sample format")});
    auto ctx = std::make_shared<StreamContext>();
    ctx->data = std::move(data);
    ctx->error = std::move(error);
    ctx->channels = config.channels;
    PaStreamParameters p{index_, config.channels, *format, latency_, nullptr};
    PaStream* stream = nullptr;
    std::lock_guard lock(pa_mutex());
    PaError err = Pa_OpenStream(&stream, &p, nullptr, config.sample_rate, paFramesPerBufferUnspecified, paNoFlag,
                                on_pa_input, ctx.get());
    if (err != paNoError) {
      stale_->store(true);
      return Err(audio_error(err));
    }
    return std::unique_ptr<AudioInputStream>(
        std::make_unique<PortAudioStream>(session_, stale_, stream, std::move(ctx)));
  }

 private:
  static std::optional<uint32_t> rate_of(double rate) {
    if (!(rate >= 1.0 && rate < 4294967295.0)) return std::nullopt;
    return static_cast<uint32_t>(std::lround(rate));
  }
  static bool callback_matches(SampleFormat f, const InputDataCallback& data) {
    switch (f) {
      case SampleFormat::I16: return data.index() == 0;
      case SampleFormat::I32: return data.index() == 1;
      case SampleFormat::U8: return data.index() == 2;
      case SampleFormat::F32: return data.index() == 4;
      default: return false;
    }
  }

  std::shared_ptr<PaSession> session_;
  std::shared_ptr<std::atomic<bool>> stale_;  // raised when a stream fails to open
  PaDeviceIndex index_;
  int max_channels_;
  double default_rate_;
  PaTime latency_;
};

// Keeps one PortAudio session between recordings: setting it up enumerates
// every ALSA device and takes a few hundred milliseconds, which would cut the
// first words of each dictation. The session is renewed (so that devices and
// servers are looked up again) when it finds no default device or when a
// stream could not be opened with it.
class PortAudioInput : public AudioInput {
 public:
  std::unique_ptr<AudioInputDevice> default_input_device() override {
    std::lock_guard lock(mu_);
    bool fresh = false;
    if (!session_ || stale_->exchange(false)) {
      renew();
      fresh = true;
    }
    auto device = find_default();
    if (!device && !fresh) {
      renew();
      device = find_default();
    }
    return device;
  }

 private:
  void renew() {
    session_.reset();  // the last reference terminates PortAudio, so the next start enumerates afresh
    session_ = PaSession::open();
    stale_ = std::make_shared<std::atomic<bool>>(false);
  }

  std::unique_ptr<AudioInputDevice> find_default() {
    if (!session_) return nullptr;
    std::lock_guard lock(pa_mutex());
    PaDeviceIndex index = Pa_GetDefaultInputDevice();
    if (index == paNoDevice) return nullptr;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    if (!info) return nullptr;
    return std::make_unique<PortAudioDevice>(session_, stale_, index, *info);
  }

  std::mutex mu_;
  std::shared_ptr<PaSession> session_;
  std::shared_ptr<std::atomic<bool>> stale_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace

std::shared_ptr<AudioInput> make_portaudio_input() { return std::make_shared<PortAudioInput>(); }

}  // namespace tavik
