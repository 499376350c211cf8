#pragma once
// The work of a capture thread: wait for the client's buffer event, hand
// every packet to the data callback in order, and end at the stop event or at
// the first failure, which goes to the error callback.

#include <windows.h>

#include <audioclient.h>

#include <cstddef>
#include <vector>

#include "platform/audio_input.h"

namespace tavik::platform {

struct CaptureFormat {
  SampleFormat format = SampleFormat::F32;
  size_t channels = 1;
  size_t block_bytes = 0;  // one frame of all channels
};

// What the capture thread owns: the callbacks (and what they hold, which goes
// with the thread) and a block of silence for packets flagged silent.
class CaptureDelivery {
 public:
  CaptureDelivery(CaptureFormat format, InputDataCallback data, StreamErrorCallback error)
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
HRESULT drain_packets(IAudioCaptureClient& capture, CaptureDelivery& delivery);

// Until the stop event, or a failure (reported once).
void run_capture(IAudioCaptureClient& capture, HANDLE stop, HANDLE ready, CaptureDelivery& delivery);

}  // namespace tavik::platform
