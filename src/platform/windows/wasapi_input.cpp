// The audio input layer on WASAPI in shared mode: the default capture
// endpoint of the multimedia device enumerator, its mix format, and capture
// streams (wasapi_stream.h). COM objects are made on the calling thread,
// which joins an apartment on its first call (com_apartment.h); the layer
// itself holds none, so it may be made on one thread and used on another.

#include <windows.h>

#include <initguid.h>  // the interface ids of the headers below, defined here

#include <audioclient.h>
#include <mmdeviceapi.h>
#include <objbase.h>

#include <algorithm>
#include <string_view>

#include "core/log.h"
#include "platform/audio_hresult.h"
#include "platform/wave_format.h"
#include "platform/windows/com_apartment.h"
#include "platform/windows/facilities.h"
#include "platform/windows/owners.h"
#include "platform/windows/wasapi_error.h"
#include "platform/windows/wasapi_format.h"
#include "platform/windows/wasapi_stream.h"

namespace tavik::platform {
namespace {

constexpr std::string_view kAudioLog = "tavik_lib::audio::capture";

// The capture buffer the client keeps: events come every device period
// whatever its size, so a generous one only gives a busy machine slack.
constexpr REFERENCE_TIME kBufferDuration = 200 * 10'000;  // 200 ms in 100 ns units
// The one configuration a recording prefers besides the mix format.
constexpr uint32_t kPreferredRate = 16000;

// The index of the data callback's alternative for each format it can carry.
std::optional<size_t> callback_index(SampleFormat f) {
  switch (f) {
    case SampleFormat::I16: return 0;
    case SampleFormat::I32: return 1;
    case SampleFormat::U8: return 2;
    case SampleFormat::U16: return 3;
    case SampleFormat::F32: return 4;
    case SampleFormat::F64: return 5;
    default: return std::nullopt;
  }
}

// Each call fails with the reason no device could be reached.
class UnreachableDevice : public AudioInputDevice {
 public:
  explicit UnreachableDevice(AudioError error) : error_(std::move(error)) {}
  Result<std::vector<InputConfigRange>, AudioError> supported_input_configs() override { return Err(error_); }
  Result<StreamConfig, AudioError> default_input_config() override { return Err(error_); }
  Result<std::unique_ptr<AudioInputStream>, AudioError> build_input_stream(const StreamConfig&, InputDataCallback,
                                                                           StreamErrorCallback) override {
    return Err(error_);
  }

 private:
  AudioError error_;
};

class WasapiDevice : public AudioInputDevice {
 public:
  explicit WasapiDevice(ComPtr<IMMDevice> device) : device_(std::move(device)) {}

  // The mix format first, then mono at 16 kHz in I16 and F32 where the
  // engine takes them as they are.
  Result<std::vector<InputConfigRange>, AudioError> supported_input_configs() override {
    auto client = activate();
    if (!client) return Err(std::move(client).error());
    auto mix = mix_format(**client);
    if (!mix) return Err(std::move(mix).error());
    std::vector<InputConfigRange> ranges;
    const WaveFormatRecord mixed = record_of(**mix);
    if (auto format = sample_format_of(mixed))
      ranges.push_back({mixed.channels, mixed.sample_rate, mixed.sample_rate, *format});
    for (SampleFormat format : {SampleFormat::I16, SampleFormat::F32}) {
      const InputConfigRange range{1, kPreferredRate, kPreferredRate, format};
      if (std::ranges::any_of(ranges, [&](const InputConfigRange& r) { return same(r, range); })) continue;
      WAVEFORMATEXTENSIBLE wanted = extensible_of(*wave_format_for({1, kPreferredRate, format}));
      WAVEFORMATEX* closest = nullptr;
      const HRESULT hr = (*client)->IsFormatSupported(AUDCLNT_SHAREMODE_SHARED, &wanted.Format, &closest);
      CoTaskMem<WAVEFORMATEX> closest_owned(closest);
      if (hr == S_OK) ranges.push_back(range);
    }
    return ranges;
  }

  // The mix format as it is.
  Result<StreamConfig, AudioError> default_input_config() override {
    auto client = activate();
    if (!client) return Err(std::move(client).error());
    auto mix = mix_format(**client);
    if (!mix) return Err(std::move(mix).error());
    const WaveFormatRecord mixed = record_of(**mix);
    auto format = sample_format_of(mixed);
    if (!format)
      return Err(AudioError{AudioError::Kind::ConfigNotSupported,
                            std::string("Device audio format could not be mapped to a supported format")});
    return StreamConfig{mixed.channels, mixed.sample_rate, *format};
  }

  Result<std::unique_ptr<AudioInputStream>, AudioError> build_input_stream(const StreamConfig& config,
                                                                           InputDataCallback data,
                                                                           StreamErrorCallback error) override {
    auto wave = wave_format_for(config);
    if (!wave) return Err(AudioError{AudioError::Kind::ConfigNotSupported, std::nullopt});
    if (callback_index(config.format) != data.index())
      return Err(AudioError{AudioError::Kind::InvalidArgument, std::string("data callback of another sample format")});
    if (config.channels == 0 || config.sample_rate == 0)
      return Err(AudioError{AudioError::Kind::InvalidArgument, std::nullopt});

    auto client = activate();
    if (!client) return Err(std::move(client).error());
    auto mix = mix_format(**client);
    if (!mix) return Err(std::move(mix).error());
    // The mix format is taken as the system gives it; any other is converted
    // by the engine (channels, rate and sample type).
    const WaveFormatRecord mixed = record_of(**mix);
    const bool native = sample_format_of(mixed) == config.format && mixed.channels == config.channels &&
                        mixed.sample_rate == config.sample_rate;
    WAVEFORMATEXTENSIBLE wanted = extensible_of(*wave);
    const WAVEFORMATEX* format = native ? mix->get() : &wanted.Format;
    DWORD flags = AUDCLNT_STREAMFLAGS_EVENTCALLBACK;
    if (!native) flags |= AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;
    if (HRESULT hr = (*client)->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, kBufferDuration, 0, format, nullptr);
        FAILED(hr))
      return Err(audio_error_of(hr, "Failed to initialise the audio stream"));

    const CaptureFormat capture{config.format, config.channels, format->nBlockAlign};
    return open_wasapi_stream(std::move(*client), capture, std::move(data), std::move(error));
  }

 private:
  static bool same(const InputConfigRange& a, const InputConfigRange& b) {
    return a.channels == b.channels && a.min_rate == b.min_rate && a.max_rate == b.max_rate && a.format == b.format;
  }

  // A fresh client each time: a client is initialised once, for one stream.
  Result<ComPtr<IAudioClient>, AudioError> activate() {
    // The device may be used on another thread than the one that found it.
    if (HRESULT hr = enter_com_on_this_thread(); FAILED(hr)) return Err(audio_error_of(hr, "Failed to initialise COM"));
    if (auto input = supports_input(); !input) return Err(std::move(input).error());
    IAudioClient* raw = nullptr;
    if (HRESULT hr = device_->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&raw));
        FAILED(hr))
      return Err(audio_error_of(hr, "Failed to get audio client"));
    return ComPtr<IAudioClient>(raw);
  }

  Result<void, AudioError> supports_input() {
    IMMEndpoint* raw = nullptr;
    if (HRESULT hr = device_->QueryInterface(__uuidof(IMMEndpoint), reinterpret_cast<void**>(&raw)); FAILED(hr))
      return Err(audio_error_of(hr, "Failed to get the endpoint"));
    ComPtr<IMMEndpoint> endpoint(raw);
    EDataFlow flow = eRender;
    if (HRESULT hr = endpoint->GetDataFlow(&flow); FAILED(hr))
      return Err(audio_error_of(hr, "Failed to get the endpoint's data flow"));
    if (flow != eCapture)
      return Err(AudioError{AudioError::Kind::InvalidArgument, std::string("Device does not support input")});
    return {};
  }

  static Result<CoTaskMem<WAVEFORMATEX>, AudioError> mix_format(IAudioClient& client) {
    WAVEFORMATEX* raw = nullptr;
    if (HRESULT hr = client.GetMixFormat(&raw); FAILED(hr))
      return Err(audio_error_of(hr, "Failed to get the mix format"));
    return CoTaskMem<WAVEFORMATEX>(raw);
  }

  ComPtr<IMMDevice> device_;
};

class WasapiInput : public AudioInput {
 public:
  std::unique_ptr<AudioInputDevice> default_input_device() override {
    if (HRESULT hr = enter_com_on_this_thread(); FAILED(hr))
      return std::make_unique<UnreachableDevice>(audio_error_of(hr, "Failed to initialise COM"));
    IMMDeviceEnumerator* raw_enumerator = nullptr;
    if (HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                      reinterpret_cast<void**>(&raw_enumerator));
        FAILED(hr))
      return std::make_unique<UnreachableDevice>(audio_error_of(hr, "Failed to create the device enumerator"));
    ComPtr<IMMDeviceEnumerator> enumerator(raw_enumerator);
    IMMDevice* raw_device = nullptr;
    if (HRESULT hr = enumerator->GetDefaultAudioEndpoint(eCapture, eConsole, &raw_device); FAILED(hr)) {
      // No capture endpoint at all is no microphone; anything else is a failure worth its text.
      if (is_missing_endpoint(static_cast<int32_t>(hr))) return nullptr;
      return std::make_unique<UnreachableDevice>(audio_error_of(hr, "Failed to get the default capture endpoint"));
    }
    return std::make_unique<WasapiDevice>(ComPtr<IMMDevice>(raw_device));
  }
};

}  // namespace

std::shared_ptr<AudioInput> create_wasapi_input() { return std::make_shared<WasapiInput>(); }

}  // namespace tavik::platform
