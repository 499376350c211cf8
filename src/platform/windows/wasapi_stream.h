#pragma once
// A WASAPI capture stream in shared, event-driven mode. Its capture thread,
// "tavik-capture", waits for the client's buffer event and hands every packet
// to the data callback; runtime failures go to the error callback and end the
// capture. Destroying the stream stops that thread and returns once it has
// ended, so no callback reaches the program afterwards.

#include <windows.h>

#include <audioclient.h>

#include <memory>

#include "core/result.h"
#include "platform/audio_input.h"
#include "platform/windows/owners.h"
#include "platform/windows/wasapi_capture_loop.h"

namespace tavik::platform {

// Takes a client initialised with AUDCLNT_STREAMFLAGS_EVENTCALLBACK; the
// stream is built stopped.
Result<std::unique_ptr<AudioInputStream>, AudioError> open_wasapi_stream(ComPtr<IAudioClient> client,
                                                                         CaptureFormat format, InputDataCallback data,
                                                                         StreamErrorCallback error);

}  // namespace tavik::platform
