/*
 * open_wasapi_stream creates an auto-reset ready event for the client to signal and a manual-reset
 * stop event. It registers the ready event with the client, takes the client's capture service and
 * hands all of it to a WasapiStream, whose launch starts the capture thread. That thread names
 * itself, joins the multithreaded apartment and reports the CoInitializeEx result back through a
 * promise, so launch fails at once when COM cannot start. It then runs run_capture with the
 * capture client, both events and the callbacks. play starts the client at most once; destruction
 * signals stop, joins the thread and only then stops the client.
 */
#include "platform/windows/wasapi_stream.h"

#include <objbase.h>

#include <future>
#include <string>
#include <system_error>
#include <thread>

#include "platform/windows/wasapi_capture_loop.h"
#include "platform/windows/wasapi_error.h"

namespace tavik::platform {
namespace {

// The name the capture thread carries, as on the other platforms. Looked up
// at run time: older systems lack the call, and the import library may too.
void name_this_thread() {
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  // Static, so the lookup runs once per process; when kernel32 has no such export the pointer is
  // null and the thread stays unnamed.
  static const auto set = reinterpret_cast<SetDescription>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (set) set(GetCurrentThread(), L"tavik-capture");
}

class WasapiStream : public AudioInputStream {
 public:
  WasapiStream(ComPtr<IAudioClient> client, ComPtr<IAudioCaptureClient> capture, HandleOwned ready, HandleOwned stop)
      : ready_(std::move(ready)), stop_(std::move(stop)), client_(std::move(client)), capture_(std::move(capture)) {}

  // The thread is joinable only after a successful launch, and it is joined before the client is
  // stopped, so Stop never runs while run_capture may still be using the capture client.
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
    // Carries the thread's CoInitializeEx result to launch, which blocks on it further down.
    std::promise<HRESULT> joined;
    auto joined_result = joined.get_future();
    try {
      // The lambda takes raw pointers and handles, which stay valid because the destructor joins
      // the thread before any member is released; the delivery and the promise move into the
      // thread.
      thread_ = std::thread([capture = capture_.get(), stop = stop_.get(), ready = ready_.get(),
                             delivery = std::make_unique<CaptureDelivery>(format, std::move(data), std::move(error)),
                             joined = std::move(joined)]() mutable {
        name_this_thread();
        // The capture thread is the layer's own: the multithreaded apartment.
        const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // Set before the failure check, so launch is released whether or not COM started.
        joined.set_value(com);
        if (FAILED(com)) return;
        run_capture(*capture, stop, ready, *delivery);
        delivery.reset();  // the callbacks' state goes before the thread leaves COM
        CoUninitialize();
      });
    } catch (const std::system_error& e) {
      // std::thread throws this when the system cannot start another thread.
      return Err(AudioError{AudioError::Kind::ResourceLimit, "Failed to create audio thread: " + e.code().message()});
    }
    // On failure the thread has already returned, so the join is quick and leaves thread_
    // unjoinable for the destructor.
    if (HRESULT com = joined_result.get(); FAILED(com)) {
      thread_.join();
      return Err(audio_error_of(com, "Failed to create audio thread"));
    }
    return {};
  }

  // started_ is set only after Start succeeds, so a failed start can be retried and a repeated
  // call does nothing.
  Result<void, AudioError> play() override {
    if (started_) return {};
    if (HRESULT hr = client_->Start(); FAILED(hr)) return Err(audio_error_of(hr, "Failed to start the audio stream"));
    started_ = true;
    return {};
  }

 private:
  // The client goes before the event it signals.
  HandleOwned ready_;
  HandleOwned stop_;
  ComPtr<IAudioClient> client_;
  ComPtr<IAudioCaptureClient> capture_;
  std::thread thread_;
  bool started_ = false;
};

}  // namespace

Result<std::unique_ptr<AudioInputStream>, AudioError> open_wasapi_stream(ComPtr<IAudioClient> client,
                                                                         CaptureFormat format, InputDataCallback data,
                                                                         StreamErrorCallback error) {
  // Auto-reset, so each signal wakes one wait; the stop event below is manual-reset, so once set
  // it stays set.
  HandleOwned ready(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  HandleOwned stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!ready || !stop) return Err(audio_error_of(HRESULT_FROM_WIN32(GetLastError()), "Failed to create an event"));
  if (HRESULT hr = client->SetEventHandle(ready.get()); FAILED(hr))
    return Err(audio_error_of(hr, "Failed to set the audio event"));
  IAudioCaptureClient* raw = nullptr;
  // A COM out-parameter comes back with a reference the caller owns, which capture then holds.
  if (HRESULT hr = client->GetService(__uuidof(IAudioCaptureClient), reinterpret_cast<void**>(&raw)); FAILED(hr))
    return Err(audio_error_of(hr, "Failed to get the capture client"));
  ComPtr<IAudioCaptureClient> capture(raw);
  auto stream =
      std::make_unique<WasapiStream>(std::move(client), std::move(capture), std::move(ready), std::move(stop));
  // On failure the stream is destroyed here; with no thread and started_ false, its destructor
  // only releases what it holds.
  if (auto launched = stream->launch(format, std::move(data), std::move(error)); !launched)
    return Err(std::move(launched).error());
  return std::unique_ptr<AudioInputStream>(std::move(stream));
}

}  // namespace tavik::platform
