/*
 * Runs a capture thread's loop: run_capture sleeps on the stop and buffer-ready events, and each
 * ready signal makes drain_packets empty the client's queue into the delivery. Any failure goes
 * once to the error callback and ends the loop.
 */
#include "platform/windows/wasapi_capture_loop.h"

#include "platform/windows/wasapi_error.h"

namespace tavik::platform {

HRESULT drain_packets(IAudioCaptureClient& capture, CaptureDelivery& delivery) {
  for (;;) {
    UINT32 packet = 0;
    if (HRESULT hr = capture.GetNextPacketSize(&packet); FAILED(hr)) return hr;
    if (packet == 0) return S_OK;
    BYTE* bytes = nullptr;
    UINT32 frames = 0;
    DWORD flags = 0;
    HRESULT hr = capture.GetBuffer(&bytes, &frames, &flags, nullptr, nullptr);
    // This success code slips past FAILED, and with no buffer taken there is nothing to release.
    if (hr == AUDCLNT_S_BUFFER_EMPTY) return S_OK;
    if (FAILED(hr)) return hr;
    if (frames > 0) delivery.block(bytes, frames, (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0);
    if (hr = capture.ReleaseBuffer(frames); FAILED(hr)) return hr;
  }
}

void run_capture(IAudioCaptureClient& capture, HANDLE stop, HANDLE ready, CaptureDelivery& delivery) {
  const HANDLE waits[] = {stop, ready};
  for (;;) {
    const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    // Stop is first in the array, so when both events are set the wait reports stop and the loop
    // ends without draining.
    if (woke == WAIT_OBJECT_0) return;
    if (woke != WAIT_OBJECT_0 + 1) {
      delivery.failed(audio_error_of(HRESULT_FROM_WIN32(GetLastError()), "Failed to wait for audio"));
      return;
    }
    if (HRESULT hr = drain_packets(capture, delivery); FAILED(hr)) {
      delivery.failed(audio_error_of(hr, "Failed to read captured audio"));
      return;
    }
  }
}

}  // namespace tavik::platform
