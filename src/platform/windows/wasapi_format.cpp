/*
 * Converts between the system's wave format structures and WaveFormatRecord. record_of reads the
 * tag, channels, rate, bits and, for an extensible structure long enough, the sub-format.
 * extensible_of builds a whole extensible structure back and derives its size fields.
 */
#include "platform/windows/wasapi_format.h"

#include <ks.h>
#include <ksmedia.h>

namespace tavik::platform {

WaveFormatRecord record_of(const WAVEFORMATEX& format) {
  WaveFormatRecord r{format.wFormatTag, format.nChannels, format.nSamplesPerSec, format.wBitsPerSample,
                     WaveSubFormat::None};
  if (format.wFormatTag != WAVE_FORMAT_EXTENSIBLE) return r;
  // An extensible tag on a structure too short to carry the sub-format says nothing.
  r.sub_format = WaveSubFormat::Other;
  // cbSize counts the bytes after WAVEFORMATEX, and the extensible part needs all of them.
  if (format.cbSize < sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)) return r;
  const auto& ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(format);
  // A GUID other than PCM or IEEE float leaves the sub-format as Other.
  if (IsEqualGUID(ext.SubFormat, KSDATAFORMAT_SUBTYPE_PCM))
    r.sub_format = WaveSubFormat::Pcm;
  else if (IsEqualGUID(ext.SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT))
    r.sub_format = WaveSubFormat::IeeeFloat;
  return r;
}

WAVEFORMATEXTENSIBLE extensible_of(const WaveFormatRecord& record) {
  WAVEFORMATEXTENSIBLE ext{};
  WAVEFORMATEX& f = ext.Format;
  f.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  f.nChannels = record.channels;
  f.nSamplesPerSec = record.sample_rate;
  f.wBitsPerSample = record.bits_per_sample;
  // For example, 2 channels of 16 bits make a 4-byte block, and at 48000 Hz that is 192000 bytes a
  // second.
  f.nBlockAlign = static_cast<WORD>(record.channels * record.bits_per_sample / 8);
  f.nAvgBytesPerSec = record.sample_rate * f.nBlockAlign;
  f.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
  ext.Samples.wValidBitsPerSample = record.bits_per_sample;
  // More than two channels get mask 0, which names no speaker positions.
  ext.dwChannelMask = record.channels == 1 ? KSAUDIO_SPEAKER_MONO : record.channels == 2 ? KSAUDIO_SPEAKER_STEREO : 0;
  // Every sub-format but IeeeFloat, None and Other included, becomes PCM.
  ext.SubFormat =
      record.sub_format == WaveSubFormat::IeeeFloat ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
  return ext;
}

}  // namespace tavik::platform
