#pragma once
// The audio layer's sample formats as Windows wave formats describe them
// (WAVEFORMATEX and WAVEFORMATEXTENSIBLE): a format tag, the container size
// of one sample and, for the extensible form, the kind of its sub-format
// GUID. Kept apart from the Windows headers so that every branch is tested on
// any platform, including those a given sound system never reports (Wine's
// mix format is always 32-bit float).

#include <cstdint>
#include <optional>

#include "platform/audio_input.h"

namespace tavik {

// The format tags that matter here (mmreg.h).
inline constexpr uint16_t kWaveFormatPcm = 0x0001;
inline constexpr uint16_t kWaveFormatIeeeFloat = 0x0003;
inline constexpr uint16_t kWaveFormatExtensible = 0xFFFE;

// The sub-format GUID of an extensible format, reduced to what it says.
enum class WaveSubFormat { None, Pcm, IeeeFloat, Other };

struct WaveFormatRecord {
  uint16_t tag = 0;
  uint16_t channels = 0;
  uint32_t sample_rate = 0;
  uint16_t bits_per_sample = 0;                    // the container of one sample
  WaveSubFormat sub_format = WaveSubFormat::None;  // only read with the extensible tag
};

// The layer's sample format of a wave format; nothing for one it has no name
// for. A sample is read by its container: 24 valid bits in a 32-bit container
// sit in the high bytes, so they read correctly as I32.
constexpr std::optional<SampleFormat> sample_format_of(const WaveFormatRecord& w) {
  const bool extensible = w.tag == kWaveFormatExtensible;
  const bool pcm = w.tag == kWaveFormatPcm || (extensible && w.sub_format == WaveSubFormat::Pcm);
  const bool ieee_float = w.tag == kWaveFormatIeeeFloat || (extensible && w.sub_format == WaveSubFormat::IeeeFloat);
  if (pcm) {
    switch (w.bits_per_sample) {
      case 8: return SampleFormat::U8;  // 8-bit wave PCM is unsigned
      case 16: return SampleFormat::I16;
      case 24: return SampleFormat::I24;
      case 32: return SampleFormat::I32;
      case 64: return SampleFormat::I64;
      default: return std::nullopt;
    }
  }
  if (ieee_float) {
    switch (w.bits_per_sample) {
      case 32: return SampleFormat::F32;
      case 64: return SampleFormat::F64;
      default: return std::nullopt;
    }
  }
  return std::nullopt;
}

// The wave format in which a stream of that configuration is asked for, always
// the extensible form; nothing for the formats a stream cannot deliver here
// (Windows has no unsigned 16-bit or signed 8-bit PCM, and the data callback
// takes no 24- or 64-bit integers).
constexpr std::optional<WaveFormatRecord> wave_format_for(const StreamConfig& c) {
  WaveFormatRecord w{kWaveFormatExtensible, c.channels, c.sample_rate, 0, WaveSubFormat::Pcm};
  switch (c.format) {
    case SampleFormat::U8: w.bits_per_sample = 8; break;
    case SampleFormat::I16: w.bits_per_sample = 16; break;
    case SampleFormat::I32: w.bits_per_sample = 32; break;
    case SampleFormat::F32:
      w.bits_per_sample = 32;
      w.sub_format = WaveSubFormat::IeeeFloat;
      break;
    case SampleFormat::F64:
      w.bits_per_sample = 64;
      w.sub_format = WaveSubFormat::IeeeFloat;
      break;
    default: return std::nullopt;
  }
  return w;
}

}  // namespace tavik
