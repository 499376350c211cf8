/*
 * Writes a 44-byte WAV header with fixed fields for 16 kHz mono 16-bit PCM, then appends the
 * samples. Every multi-byte field goes through the little-endian helpers, and each helper returns
 * the advanced write pointer for the next call.
 */
#include "engine/wav.h"

#include <bit>
#include <cstring>

namespace tavik {
namespace {

constexpr uint32_t kSampleRate = 16000;
constexpr uint16_t kChannels = 1;
constexpr uint16_t kBitsPerSample = 16;
// One 16-bit channel makes 2 bytes per frame, so the byte rate written below is 16000 × 2 = 32000.
constexpr uint16_t kBlockAlign = kChannels * kBitsPerSample / 8;

uint8_t* put_tag(uint8_t* p, const char (&tag)[5]) {
  std::memcpy(p, tag, 4);
  return p + 4;
}
uint8_t* put_u16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  return p + 2;
}
uint8_t* put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  return p + 4;
}

}  // namespace

std::vector<uint8_t> encode_wav(std::span<const int16_t> samples) {
  const uint32_t data_size = static_cast<uint32_t>(samples.size() * 2);
  std::vector<uint8_t> out(kWavHeaderBytes + samples.size() * 2);
  uint8_t* p = out.data();
  p = put_tag(p, "RIFF");
  // The RIFF size counts everything after this field, which is 36 header bytes plus the data; 1000
  // samples give 36 + 2000 = 2036.
  p = put_u32(p, 36 + data_size);
  p = put_tag(p, "WAVE");
  p = put_tag(p, "fmt ");
  // A fmt chunk size of 16 is the plain PCM form, with no extension bytes.
  p = put_u32(p, 16);
  p = put_u16(p, 1);  // PCM
  p = put_u16(p, kChannels);
  p = put_u32(p, kSampleRate);
  p = put_u32(p, kSampleRate * kBlockAlign);
  p = put_u16(p, kBlockAlign);
  p = put_u16(p, kBitsPerSample);
  p = put_tag(p, "data");
  p = put_u32(p, data_size);
  // On a little-endian host the samples already have the file's byte order and are copied as one
  // block; the empty check means memcpy is never called for an empty span.
  if constexpr (std::endian::native == std::endian::little) {
    if (!samples.empty()) std::memcpy(p, samples.data(), samples.size() * 2);
  } else {
    // On other hosts each sample is written separately, low byte first.
    for (int16_t s : samples) p = put_u16(p, static_cast<uint16_t>(s));
  }
  return out;
}

}  // namespace tavik
