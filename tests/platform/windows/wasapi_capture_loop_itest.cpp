// The capture loop against a capture client of the test's own: packets,
// silent packets, a callback that throws, and a client that fails.

#include <windows.h>

#include <audioclient.h>

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "platform/windows/owners.h"
#include "platform/windows/wasapi_capture_loop.h"

namespace tavik::platform {
namespace {

// Hands out its packets one by one, then fails with `end` (or reports none).
class FakeCaptureClient : public IAudioCaptureClient {
 public:
  // One packet as GetBuffer hands it out: bytes is the buffer, frames the count reported and flags
  // may carry AUDCLNT_BUFFERFLAGS_SILENT.
  struct Packet {
    std::vector<BYTE> bytes;
    UINT32 frames;
    DWORD flags;
  };
  // The front packet is the current one; it stays until ReleaseBuffer pops it.
  std::deque<Packet> packets;
  // Returned by GetBuffer and GetNextPacketSize once the queue is empty, when it is a failure;
  // S_OK means the client reports an empty buffer instead.
  HRESULT end = S_OK;
  // Counts ReleaseBuffer calls, so a test can check that every packet was handed back, including
  // one whose callback threw.
  int released = 0;

  // The fake lives on the test's stack: it offers no other interface, and AddRef and Release
  // return 1 and never delete it.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // Hands out the front packet without removing it; the data pointer stays valid until
  // ReleaseBuffer pops that packet. The position arguments are left untouched.
  HRESULT STDMETHODCALLTYPE GetBuffer(BYTE** data, UINT32* frames, DWORD* flags, UINT64*, UINT64*) override {
    // AUDCLNT_S_BUFFER_EMPTY is a success code, so with end at S_OK an empty queue lets
    // drain_packets finish with S_OK.
    if (packets.empty()) return FAILED(end) ? end : AUDCLNT_S_BUFFER_EMPTY;
    *data = packets.front().bytes.data();
    *frames = packets.front().frames;
    *flags = packets.front().flags;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32) override {
    packets.pop_front();
    ++released;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetNextPacketSize(UINT32* frames) override {
    // A failing end shows here only after every packet has been read, so queued packets are still
    // delivered first.
    if (packets.empty() && FAILED(end)) return end;
    *frames = packets.empty() ? 0 : packets.front().frames;
    return S_OK;
  }
};

// Copies the samples' raw bytes, e.g. four floats become 16 bytes.
template <class T>
std::vector<BYTE> bytes_of(std::vector<T> samples) {
  std::vector<BYTE> out(samples.size() * sizeof(T));
  std::memcpy(out.data(), samples.data(), out.size());
  return out;
}

TEST(WasapiCaptureLoop, HandsOverEveryPacketInOrderWithSilenceWhereFlagged) {
  FakeCaptureClient client;
  client.packets.push_back({bytes_of<float>({0.5f, -0.5f, 0.25f, -0.25f}), 2, 0});
  // Three frames of two channels are six samples; the flag must turn all six nines into zeros.
  client.packets.push_back({bytes_of<float>({9, 9, 9, 9, 9, 9}), 3, AUDCLNT_BUFFERFLAGS_SILENT});
  client.packets.push_back({bytes_of<float>({1, -1}), 1, 0});
  std::vector<std::vector<float>> blocks;
  CaptureDelivery delivery({SampleFormat::F32, 2, 8},
                           std::function<void(std::span<const float>)>(
                               [&](std::span<const float> b) { blocks.emplace_back(b.begin(), b.end()); }),
                           [](const AudioError&) {});
  EXPECT_EQ(drain_packets(client, delivery), S_OK);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0], (std::vector<float>{0.5f, -0.5f, 0.25f, -0.25f}));
  EXPECT_EQ(blocks[1], (std::vector<float>(6, 0.0f)));
  EXPECT_EQ(blocks[2], (std::vector<float>{1, -1}));
  EXPECT_EQ(client.released, 3);
}

TEST(WasapiCaptureLoop, SilenceOfUnsignedBytesIsTheirMidpoint) {
  FakeCaptureClient client;
  // Four zero bytes flagged silent must come out as four 0x80 bytes, the unsigned midpoint, not as
  // zeros.
  client.packets.push_back({std::vector<BYTE>(4, 0), 4, AUDCLNT_BUFFERFLAGS_SILENT});
  std::vector<uint8_t> got;
  CaptureDelivery delivery({SampleFormat::U8, 1, 1},
                           std::function<void(std::span<const uint8_t>)>(
                               [&](std::span<const uint8_t> b) { got.assign(b.begin(), b.end()); }),
                           [](const AudioError&) {});
  EXPECT_EQ(drain_packets(client, delivery), S_OK);
  EXPECT_EQ(got, (std::vector<uint8_t>(4, 0x80)));
}

TEST(WasapiCaptureLoop, ACallbackThatThrowsLosesOnlyItsBlock) {
  FakeCaptureClient client;
  client.packets.push_back({bytes_of<int16_t>({1}), 1, 0});
  client.packets.push_back({bytes_of<int16_t>({2}), 1, 0});
  std::vector<int16_t> got;
  CaptureDelivery delivery({SampleFormat::I16, 1, 2}, std::function<void(std::span<const int16_t>)>([&](auto b) {
                             // The first block throws; the loop must still return S_OK, deliver
                             // the second block and release both packets.
                             if (b[0] == 1) throw std::runtime_error("callback failed");
                             got.push_back(b[0]);
                           }),
                           [](const AudioError&) {});
  EXPECT_EQ(drain_packets(client, delivery), S_OK);
  EXPECT_EQ(got, (std::vector<int16_t>{2}));
  EXPECT_EQ(client.released, 2);
}

// A device that goes away ends the capture with one report of its kind.
TEST(WasapiCaptureLoop, AFailingClientEndsTheCaptureWithOneError) {
  FakeCaptureClient client;
  client.packets.push_back({bytes_of<float>({0.5f}), 1, 0});
  // After the one queued packet both GetBuffer and GetNextPacketSize fail with this code, which
  // must map to DeviceNotAvailable.
  client.end = AUDCLNT_E_DEVICE_INVALIDATED;
  int blocks = 0;
  std::vector<AudioError> errors;
  CaptureDelivery delivery({SampleFormat::F32, 1, 4},
                           std::function<void(std::span<const float>)>([&](auto) { ++blocks; }),
                           [&](const AudioError& e) { errors.push_back(e); });
  HandleOwned stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // Auto-reset and created signalled, so run_capture finds a buffer ready at once without another
  // thread setting it.
  HandleOwned ready(CreateEventW(nullptr, FALSE, TRUE, nullptr));  // a buffer is waiting
  run_capture(client, stop.get(), ready.get(), delivery);          // returns by itself
  EXPECT_EQ(blocks, 1);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].kind, AudioError::Kind::DeviceNotAvailable);
  EXPECT_EQ(errors[0].describe().rfind("Failed to read captured audio: ", 0), 0u) << errors[0].describe();
}

TEST(WasapiCaptureLoop, TheStopEventEndsItBeforeAnyPacket) {
  FakeCaptureClient client;
  client.packets.push_back({bytes_of<float>({0.5f}), 1, 0});
  int blocks = 0;
  CaptureDelivery delivery({SampleFormat::F32, 1, 4},
                           std::function<void(std::span<const float>)>([&](auto) { ++blocks; }),
                           [](const AudioError&) {});
  // Manual-reset and created signalled, so the stop is seen before the waiting packet is read and
  // no block is delivered.
  HandleOwned stop(CreateEventW(nullptr, TRUE, TRUE, nullptr));
  HandleOwned ready(CreateEventW(nullptr, FALSE, TRUE, nullptr));
  run_capture(client, stop.get(), ready.get(), delivery);
  EXPECT_EQ(blocks, 0);
}

}  // namespace
}  // namespace tavik::platform
