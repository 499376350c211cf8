#include "platform/windows/wasapi_stream.h"

#include <objbase.h>

#include <cstddef>
#include <future>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/windows/wasapi_error.h"

namespace tavik::platform {
namespace {

// The name the capture thread carries, as on the other platforms. Looked up
// at run time: older systems lack the call, and the import library may too.
void name_this_thread() {
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto set = reinterpret_cast<SetDescription>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (set) set(GetCurrentThread(), L"tavik-capture");
}

// What the capture thread owns: the callbacks (and what they hold, which goes
// with the thread) and a block of silence for packets flagged silent.
class Delivery {
 public:
  Delivery(CaptureFormat format, InputDataCallback data, StreamErrorCallback error)
      : format_(format), data_(std::move(data)), error_(std::move(error)) {}

  void block(const BYTE* bytes, UINT32 frames, bool silent) {
    if (silent) bytes = silence(frames);
    const size_t count = static_cast<size_t>(frames) * format_.channels;
    try {
      switch (data_.index()) {
        case 0: deliver<int16_t>(bytes, count); break;
        case 1: deliver<int32_t>(bytes, count); break;
        case 2: deliver<uint8_t>(bytes, count); break;
        case 3: deliver<uint16_t>(bytes, count); break;
        case 4: deliver<float>(bytes, count); break;
        case 5: deliver<double>(bytes, count); break;
      }
    } catch (...) {
      // Nothing unwinds into the capture loop; the block is lost.
    }
  }

  void failed(const AudioError& e) {
    try {
      if (error_) error_(e);
    } catch (...) {
    }
  }

 private:
  template <class T>
  void deliver(const BYTE* bytes, size_t count) {
    if (auto* f = std::get_if<std::function<void(std::span<const T>)>>(&data_); f && *f)
      (*f)(std::span<const T>(reinterpret_cast<const T*>(bytes), count));
  }

  const BYTE* silence(UINT32 frames) {
    const size_t size = static_cast<size_t>(frames) * format_.block_bytes;
    if (silence_.size() < size) {
      // Unsigned 8-bit samples are silent at their midpoint.
      silence_.assign(size, format_.format == SampleFormat::U8 ? BYTE{0x80} : BYTE{0});
    }
    return silence_.data();
  }

  CaptureFormat format_;
  InputDataCallback data_;
  StreamErrorCallback error_;
  std::vector<BYTE> silence_;
};

// Every packet the client holds, in order; the first failure ends the drain.
HRESULT drain(IAudioCaptureClient& capture, Delivery& delivery) {
  for (;;) {
    UINT32 packet = 0;
    if (HRESULT hr = capture.GetNextPacketSize(&packet); FAILED(hr)) return hr;
    if (packet == 0) return S_OK;
    BYTE* bytes = nullptr;
    UINT32 frames = 0;
    DWORD flags = 0;
    HRESULT hr = capture.GetBuffer(&bytes, &frames, &flags, nullptr, nullptr);
    if (hr == AUDCLNT_S_BUFFER_EMPTY) return S_OK;
    if (FAILED(hr)) return hr;
    if (frames > 0) delivery.block(bytes, frames, (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0);
    if (hr = capture.ReleaseBuffer(frames); FAILED(hr)) return hr;
  }
}

void run_capture(IAudioCaptureClient& capture, HANDLE stop, HANDLE ready, Delivery& delivery) {
  const HANDLE waits[] = {stop, ready};
  for (;;) {
    const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    if (woke == WAIT_OBJECT_0) return;
    if (woke != WAIT_OBJECT_0 + 1) {
      delivery.failed(audio_error_of(HRESULT_FROM_WIN32(GetLastError()), "Failed to wait for audio"));
      return;
    }
    if (HRESULT hr = drain(capture, delivery); FAILED(hr)) {
      delivery.failed(audio_error_of(hr, "Failed to read captured audio"));
      return;
    }
  }
}

class WasapiStream : public AudioInputStream {
 public:
  WasapiStream(ComRef<IAudioClient> client, ComRef<IAudioCaptureClient> capture, OwnedHandle ready, OwnedHandle stop)
      : ready_(std::move(ready)), stop_(std::move(stop)), client_(std::move(client)), capture_(std::move(capture)) {}

  ~WasapiStream() override {
    if (thread_.joinable()) {
      SetEvent(stop_.get());
      thread_.join();
    }
    if (started_) client_->Stop();
  }

  // Starts the capture thread; it reports whether it could join COM before
  // the stream is handed out.
  Result<void, AudioError> launch(CaptureFormat format, InputDataCallback data, StreamErrorCallback error) {
    std::promise<HRESULT> joined;
    auto joined_result = joined.get_future();
    try {
      thread_ = std::thread([capture = capture_.get(), stop = stop_.get(), ready = ready_.get(),
                             delivery = std::make_unique<Delivery>(format, std::move(data), std::move(error)),
                             joined = std::move(joined)]() mutable {
        name_this_thread();
        // The capture thread is the layer's own: the multithreaded apartment.
        const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        joined.set_value(com);
        if (FAILED(com)) return;
        run_capture(*capture, stop, ready, *delivery);
        delivery.reset();  // the callbacks' state goes before the thread leaves COM
        CoUninitialize();
      });
    } catch (const std::system_error& e) {
      return Err(AudioError{AudioError::Kind::ResourceLimit, "Failed to create audio thread: " + e.code().message()});
    }
    if (HRESULT com = joined_result.get(); FAILED(com)) {
      thread_.join();
      return Err(audio_error_of(com, "Failed to create audio thread"));
    }
    return {};
  }

  Result<void, AudioError> play() override {
    if (started_) return {};
    if (HRESULT hr = client_->Start(); FAILED(hr)) return Err(audio_error_of(hr, "Failed to start the audio stream"));
    started_ = true;
    return {};
  }

 private:
  // The client goes before the event it signals.
  OwnedHandle ready_;
  OwnedHandle stop_;
  ComRef<IAudioClient> client_;
  ComRef<IAudioCaptureClient> capture_;
  std::thread thread_;
  bool started_ = false;
};

}  // namespace

Result<std::unique_ptr<AudioInputStream>, AudioError> open_wasapi_stream(ComRef<IAudioClient> client,
                                                                         CaptureFormat format, InputDataCallback data,
                                                                         StreamErrorCallback error) {
  OwnedHandle ready(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  OwnedHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!ready || !stop) return Err(audio_error_of(HRESULT_FROM_WIN32(GetLastError()), "Failed to create an event"));
  if (HRESULT hr = client->SetEventHandle(ready.get()); FAILED(hr))
    return Err(audio_error_of(hr, "Failed to set the audio event"));
  IAudioCaptureClient* raw = nullptr;
  if (HRESULT hr = client->GetService(__uuidof(IAudioCaptureClient), reinterpret_cast<void**>(&raw)); FAILED(hr))
    return Err(audio_error_of(hr, "Failed to get the capture client"));
  ComRef<IAudioCaptureClient> capture(raw);
  auto stream = std::make_unique<WasapiStream>(std::move(client), std::move(capture), std::move(ready), std::move(stop));
  if (auto launched = stream->launch(format, std::move(data), std::move(error)); !launched)
    return Err(std::move(launched).error());
  return std::unique_ptr<AudioInputStream>(std::move(stream));
}

}  // namespace tavik::platform
