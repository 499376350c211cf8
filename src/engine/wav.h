#pragma once
// The upload form of a clip: a 44-byte RIFF/WAVE header (PCM, mono,
// 16,000 Hz, 16-bit) followed by the samples, all little-endian.

#include <cstdint>
#include <span>
#include <vector>

namespace tavik {

inline constexpr size_t kWavHeaderBytes = 44;

// Exactly 44 + 2 × samples.size() bytes.
std::vector<uint8_t> encode_wav(std::span<const int16_t> samples);

}  // namespace tavik
