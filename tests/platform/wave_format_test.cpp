/*
 * Checks the mapping between wave format records and sample formats in both directions.
 * sample_format_of names the sample format of a record a system may report, wave_format_for builds
 * the extensible record a stream asks for, and each answers std::nullopt where it has no answer.
 * The round trip in the middle test ties the two together: every built record must be named back
 * as the format it was built from.
 */
#include "platform/wave_format.h"

#include <gtest/gtest.h>

#include <optional>

namespace tavik {
namespace {

using SF = SampleFormat;
using Sub = WaveSubFormat;

// What a system may report as its mix format, each with the sample format the
// layer names it by; including the 16-bit PCM mix of a typical Windows machine,
// which Wine never reports.
TEST(WaveFormat, NamesTheSampleFormatOfEveryReportedFormat) {
  // A case with an expected of std::nullopt is one the layer cannot name; the rows show that only
  // bits_per_sample decides the width, so 24 valid bits in 32-bit containers reads as I32.
  struct Case {
    const char* what;
    WaveFormatRecord wave;
    std::optional<SF> expected;
  } cases[] = {
      {"plain 16-bit PCM", {kWaveFormatPcm, 2, 44100, 16, Sub::None}, SF::I16},
      {"plain 8-bit PCM is unsigned", {kWaveFormatPcm, 1, 8000, 8, Sub::None}, SF::U8},
      {"plain packed 24-bit PCM", {kWaveFormatPcm, 2, 48000, 24, Sub::None}, SF::I24},
      {"plain 32-bit PCM", {kWaveFormatPcm, 2, 48000, 32, Sub::None}, SF::I32},
      {"plain 64-bit PCM", {kWaveFormatPcm, 1, 48000, 64, Sub::None}, SF::I64},
      {"plain 32-bit float", {kWaveFormatIeeeFloat, 2, 48000, 32, Sub::None}, SF::F32},
      {"plain 64-bit float", {kWaveFormatIeeeFloat, 2, 48000, 64, Sub::None}, SF::F64},
      {"extensible 16-bit PCM", {kWaveFormatExtensible, 2, 48000, 16, Sub::Pcm}, SF::I16},
      {"extensible 8-bit PCM", {kWaveFormatExtensible, 1, 16000, 8, Sub::Pcm}, SF::U8},
      {"extensible 24 bits in 32-bit containers", {kWaveFormatExtensible, 2, 48000, 32, Sub::Pcm}, SF::I32},
      {"extensible packed 24-bit PCM", {kWaveFormatExtensible, 2, 48000, 24, Sub::Pcm}, SF::I24},
      {"extensible 32-bit float (Wine's mix)", {kWaveFormatExtensible, 1, 16000, 32, Sub::IeeeFloat}, SF::F32},
      {"extensible 64-bit float", {kWaveFormatExtensible, 2, 48000, 64, Sub::IeeeFloat}, SF::F64},
      {"12-bit PCM", {kWaveFormatPcm, 1, 8000, 12, Sub::None}, std::nullopt},
      {"16-bit float", {kWaveFormatIeeeFloat, 1, 48000, 16, Sub::None}, std::nullopt},
      {"extensible with another sub-format", {kWaveFormatExtensible, 2, 48000, 16, Sub::Other}, std::nullopt},
      {"extensible without its sub-format", {kWaveFormatExtensible, 2, 48000, 16, Sub::None}, std::nullopt},
      {"a sub-format under a plain tag counts for nothing", {kWaveFormatPcm, 2, 48000, 32, Sub::IeeeFloat}, SF::I32},
      {"a compressed tag (MP3)", {0x0055, 2, 44100, 0, Sub::None}, std::nullopt},
  };
  // The what text goes into the failure message, so a failing row can be found without a trace.
  for (const auto& c : cases) EXPECT_EQ(sample_format_of(c.wave), c.expected) << c.what;
}

// A stream is asked for in the extensible form that names its format back.
TEST(WaveFormat, AsksForEveryFormatTheDataCallbackTakes) {
  // Each format is built, then read back through sample_format_of, so building and naming must
  // agree.
  for (SF f : {SF::I16, SF::I32, SF::U8, SF::F32, SF::F64}) {
    SCOPED_TRACE(sample_format_name(f));
    // The braces give channels, sample rate and format, as the three checks below confirm.
    auto wave = wave_format_for({2, 44100, f});
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->tag, kWaveFormatExtensible);
    EXPECT_EQ(wave->channels, 2);
    EXPECT_EQ(wave->sample_rate, 44100u);
    EXPECT_EQ(sample_format_of(*wave), f);
  }
  EXPECT_EQ(wave_format_for({1, 16000, SF::F64})->bits_per_sample, 64);
  // U8 is asked for under the PCM sub-format too; no separate unsigned sub-format is used.
  EXPECT_EQ(wave_format_for({1, 16000, SF::U8})->sub_format, Sub::Pcm);
}

TEST(WaveFormat, HasNoFormForWhatWindowsCannotCarry) {
  // I24 and I64 are named when reported but cannot be asked for, so the two directions are not
  // symmetric.
  for (SF f : {SF::U16, SF::I8, SF::I24, SF::I64, SF::U24, SF::U32, SF::U64, SF::DsdU8, SF::DsdU16, SF::DsdU32})
    EXPECT_EQ(wave_format_for({1, 16000, f}), std::nullopt) << sample_format_name(f);
}

}  // namespace
}  // namespace tavik
