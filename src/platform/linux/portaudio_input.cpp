#include "platform/linux/portaudio_input.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/log.h"
#include "platform/linux/log_targets.h"
#include "platform/shared/serial_thread.h"
#include "platform/thread_name.h"

namespace tavik {
namespace {

using platform::kAudioLog;

// A stream close that takes longer than this is worth a warning: a stalled
// sound server can hold Pa_StopStream for many seconds.
constexpr std::chrono::seconds kSlowClose{2};
// How often a running stream is checked for having stopped by itself:
// PortAudio reports no runtime errors, its callbacks simply stop.
constexpr std::chrono::milliseconds kWatchInterval{50};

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

// What the capture thread reaches; shared with the close, which runs on the
// owner after the stream object is gone.
struct StreamContext {
  InputDataCallback data;
  StreamErrorCallback error;
  size_t channels = 1;
  // Raised when the stream object goes. A callback counts itself in before
  // it looks at the flag, so once the flag is up and the count is zero no
  // callback reaches the program again, while the stream itself closes later.
  std::atomic<bool> cut_off{false};
  std::atomic<int> in_callback{0};

  void cut() {
    cut_off.store(true);
    while (in_callback.load() != 0) std::this_thread::yield();  // at most one block's delivery
  }
};

template <class T>
void deliver(StreamContext& ctx, const void* input, size_t count) {
  if (auto* f = std::get_if<std::function<void(std::span<const T>)>>(&ctx.data); f && *f)
    (*f)(std::span<const T>(static_cast<const T*>(input), count));
}

int on_pa_input(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags,
                void* user) {
  // PortAudio's capture thread would otherwise carry the owner's name.
  thread_local bool named = false;
  if (!named) {
    platform::set_current_thread_name("tavik-capture");
    named = true;
  }
  auto& ctx = *static_cast<StreamContext*>(user);
  ctx.in_callback.fetch_add(1);
  if (input && !ctx.cut_off.load()) {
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
  }
  ctx.in_callback.fetch_sub(1);
  return paContinue;
}

// The default input device as a press needs it, looked up once per set-up.
struct ReadyDevice {
  int session = 0;  // the set-up the index belongs to
  PaDeviceIndex index = paNoDevice;
  int max_channels = 0;
  double default_rate = 0;
  PaTime latency = 0;
  // PortAudio can only test one configuration at a time, and each test opens
  // the device for some milliseconds; so the list holds only the entries a
  // recording can prefer: mono at 16 kHz, in I16 and in F32.
  std::vector<InputConfigRange> configs;
};

// Everything of PortAudio; touched only on the owner's thread, which makes
// every PortAudio call of the program one at a time.
class PaState {
 public:
  // The device for the next recording. PortAudio is set up again (devices and
  // servers looked up afresh) when it was never set up, when a stream failed,
  // or when it finds no default device.
  std::optional<ReadyDevice> lookup() {
    bool fresh = false;
    if (!initialized_ || stale_) {
      renew();
      fresh = true;
    }
    if (!device_ && !fresh) renew();
    return device_;
  }

  void renew() {
    if (open_streams_ > 0) return;  // Pa_Terminate would close them under their owners
    quiet_libraries();
    device_.reset();
    stale_ = false;
    if (initialized_) Pa_Terminate();
    initialized_ = Pa_Initialize() == paNoError;
    ++session_;
    if (initialized_) device_ = find_default(session_);
  }

  Result<PaStream*, AudioError> open(const ReadyDevice& device, const StreamConfig& config, PaSampleFormat format,
                                     StreamContext* ctx) {
    if (!initialized_) return Err(audio_error(paNotInitialized));
    // A device index is only good in the set-up that found it.
    if (device.session != session_) return Err(audio_error(paDeviceUnavailable));
    PaStreamParameters p{device.index, config.channels, format, device.latency, nullptr};
    PaStream* stream = nullptr;
    PaError err = Pa_OpenStream(&stream, &p, nullptr, config.sample_rate, paFramesPerBufferUnspecified, paNoFlag,
                                on_pa_input, ctx);
    if (err != paNoError) {
      stale_ = true;
      return Err(audio_error(err));
    }
    ++open_streams_;
    return stream;
  }

  Result<void, AudioError> start(PaStream* stream, std::shared_ptr<StreamContext> ctx) {
    if (PaError err = Pa_StartStream(stream); err != paNoError) {
      stale_ = true;
      return Err(audio_error(err));
    }
    live_.push_back({stream, std::move(ctx)});
    return {};
  }

  void close(PaStream* stream) {
    std::erase_if(live_, [&](const Live& l) { return l.stream == stream; });
    auto began = std::chrono::steady_clock::now();
    Pa_StopStream(stream);
    Pa_CloseStream(stream);
    --open_streams_;
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
    if (took > kSlowClose) {
      stale_ = true;  // the server may be another one by now
      log::warn(kAudioLog, "the audio stream did not close within {} s; it closed after {:.1f} s", kSlowClose.count(),
                took.count());
    }
  }

  // A running stream whose callbacks stopped: reported once, and the next
  // recording looks for devices afresh. True while any stream is watched.
  bool watch() {
    for (auto it = live_.begin(); it != live_.end();) {
      if (Pa_IsStreamActive(it->stream) == 1) {
        ++it;
        continue;
      }
      stale_ = true;
      if (it->ctx->error && !it->ctx->cut_off.load())
        it->ctx->error(AudioError{AudioError::Kind::DeviceNotAvailable, std::nullopt});
      it = live_.erase(it);
    }
    return !live_.empty();
  }

  void shut_down() {
    // A stream still open here belongs to a capture that was let go at exit.
    if (initialized_ && open_streams_ == 0) Pa_Terminate();
    initialized_ = false;
  }

 private:
  struct Live {
    PaStream* stream;
    std::shared_ptr<StreamContext> ctx;
  };

  static std::optional<ReadyDevice> find_default(int session) {
    PaDeviceIndex index = Pa_GetDefaultInputDevice();
    if (index == paNoDevice) return std::nullopt;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    if (!info) return std::nullopt;
    // The low setting: the first block of a recording arrives after one
    // period, and the high one would make that period several times longer.
    ReadyDevice d{session, index, info->maxInputChannels, info->defaultSampleRate, info->defaultLowInputLatency, {}};
    if (d.max_channels < 1) return d;
    for (SampleFormat format : {SampleFormat::I16, SampleFormat::F32}) {
      PaStreamParameters p{index, 1, *pa_format(format), d.latency, nullptr};
      if (Pa_IsFormatSupported(&p, nullptr, 16000) == paFormatIsSupported)
        d.configs.push_back({1, 16000, 16000, format});
    }
    return d;
  }

  bool initialized_ = false;
  int session_ = 0;  // counts the set-ups
  bool stale_ = false;
  int open_streams_ = 0;  // PortAudio is not set up again while any is open
  std::optional<ReadyDevice> device_;
  std::vector<Live> live_;  // playing streams, watched for stopping by themselves
};

// The one owner of PortAudio: every call runs on its "tavik-audio" thread.
// Kept by the layer, its devices and its streams; the last one to go ends
// PortAudio after every queued close.
class PaOwner {
 public:
  PaOwner()
      : state_(std::make_shared<PaState>()),
        thread_("tavik-audio", {kWatchInterval, [state = state_] { return state->watch(); }}) {}
  ~PaOwner() {
    thread_.post([state = state_] { state->shut_down(); });
  }
  PaOwner(const PaOwner&) = delete;
  PaOwner& operator=(const PaOwner&) = delete;

  // Runs f(PaState&) on the owner and returns its result; nothing when it threw.
  template <class F>
  auto call(F f) {
    return thread_.call([state = state_, f = std::move(f)]() mutable { return f(*state); });
  }
  template <class F>
  void post(F f) {
    thread_.post([state = state_, f = std::move(f)]() mutable { f(*state); });
  }

 private:
  std::shared_ptr<PaState> state_;
  platform::SerialThread thread_;
};

AudioError owner_failed() {
  return AudioError{AudioError::Kind::BackendError, std::string("the audio library failed")};
}

class PortAudioStream : public AudioInputStream {
 public:
  PortAudioStream(std::shared_ptr<PaOwner> owner, PaStream* stream, std::shared_ptr<StreamContext> ctx)
      : owner_(std::move(owner)), stream_(stream), ctx_(std::move(ctx)) {}

  // Returns once no callback reaches the program; the stream is stopped and
  // closed afterwards on the owner, off the caller's road (closing takes
  // milliseconds, and a stalled sound server can hold it for seconds).
  ~PortAudioStream() override {
    ctx_->cut();
    owner_->post([stream = stream_, ctx = ctx_](PaState& state) { state.close(stream); });
  }

  Result<void, AudioError> play() override {
    auto played = owner_->call([&](PaState& state) { return state.start(stream_, ctx_); });
    if (!played) return Err(owner_failed());
    return std::move(*played);
  }

 private:
  std::shared_ptr<PaOwner> owner_;
  PaStream* stream_;
  std::shared_ptr<StreamContext> ctx_;
};

class PortAudioDevice : public AudioInputDevice {
 public:
  PortAudioDevice(std::shared_ptr<PaOwner> owner, ReadyDevice device)
      : owner_(std::move(owner)), device_(std::move(device)) {}

  Result<std::vector<InputConfigRange>, AudioError> supported_input_configs() override { return device_.configs; }

  // Up to two channels at the device's default rate, in 32-bit float.
  Result<StreamConfig, AudioError> default_input_config() override {
    if (device_.max_channels <= 0)
      return Err(AudioError{AudioError::Kind::InvalidArgument, std::string("Device does not support input")});
    // A rate PortAudio cannot tell comes out as 0, which the microphone refuses.
    return StreamConfig{static_cast<uint16_t>(std::min(device_.max_channels, 2)),
                        rate_of(device_.default_rate).value_or(0), SampleFormat::F32};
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
    auto opened = owner_->call([&](PaState& state) { return state.open(device_, config, *format, ctx.get()); });
    if (!opened) return Err(owner_failed());
    if (!*opened) return Err(std::move(*opened).error());
    return std::unique_ptr<AudioInputStream>(
        std::make_unique<PortAudioStream>(owner_, opened->value(), std::move(ctx)));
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

  std::shared_ptr<PaOwner> owner_;
  ReadyDevice device_;
};

// PortAudio is set up as soon as the layer is made, on the owner's thread:
// it enumerates every ALSA device and takes tens of milliseconds, which on
// the first press would cut the first words. Nothing is opened for capture
// until a recording asks.
class PortAudioInput : public AudioInput {
 public:
  PortAudioInput() : owner_(std::make_shared<PaOwner>()) {
    owner_->post([](PaState& state) { state.renew(); });
  }

  std::unique_ptr<AudioInputDevice> default_input_device() override {
    auto device = owner_->call([](PaState& state) { return state.lookup(); });
    if (!device || !*device) return nullptr;
    return std::make_unique<PortAudioDevice>(owner_, std::move(**device));
  }

 private:
  std::shared_ptr<PaOwner> owner_;
};

}  // namespace

std::shared_ptr<AudioInput> make_portaudio_input() { return std::make_shared<PortAudioInput>(); }

}  // namespace tavik
