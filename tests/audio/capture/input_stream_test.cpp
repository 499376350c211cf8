/*
 * Tests how an input stream is opened on the fake audio layer and how failures are reported.
 * AudioError text comes from describe, and mic_error_from_audio maps audio errors to user-facing
 * microphone errors. choose_input_config picks mono 16 kHz when the device lists it, and
 * open_input_stream builds and plays a stream whose data callback feeds the shared sample buffer
 * and level cell. Each case makes its own FakeAudio and buffers, so a stream is live only while
 * the returned OpenedStream holds it.
 */
#include "audio/capture/input_stream.h"

#include <gtest/gtest.h>

#include "audio/capture/fake_audio.h"
#include "audio/capture/mic_error_from_audio.h"
#include "support/log_capture.h"

namespace tavik {
namespace {

using K = AudioError::Kind;
using test::FakeAudio;

// This is the expected text whenever a failure is classified as a permission denial.
const std::string kPermissionText = "Allow microphone access in Settings \u2192 Privacy & security \u2192 Microphone";

// describe prefers the error's own message and otherwise uses a fixed sentence per kind. The
// message wins even when the kind would have its own text.
TEST(AudioError, DescribeIsTheMessageElseTheKindText) {
  EXPECT_EQ((AudioError{K::DeviceBusy, std::nullopt}).describe(),
            "The requested device is temporarily busy. Another application or stream may be using it.");
  EXPECT_EQ((AudioError{K::Other, std::nullopt}).describe(), "An error occurred.");
  EXPECT_EQ((AudioError{K::Xrun, std::nullopt}).describe(), "A buffer underrun or overrun occurred.");
  EXPECT_EQ((AudioError{K::DeviceBusy, "Failed to get audio client: boom"}).describe(),
            "Failed to get audio client: boom");
  EXPECT_EQ(sample_format_name(SampleFormat::I24), "I24");
  EXPECT_EQ(sample_format_name(SampleFormat::DsdU32), "DsdU32");
}

// Permission mapping depends on two things. Any PermissionDenied kind maps to the permission text
// whatever its message says. Any message containing that specific "(os error -2147024891)" code
// also maps to it, regardless of kind or surrounding text. A different code such as os error 5 is
// not treated as permission. Every other error becomes "microphone error: " followed by its
// describe text.
TEST(MicErrorFromAudio, PermissionKindOrTextElseOther) {
  const std::pair<AudioError, std::string> rows[] = {
      {{K::PermissionDenied, std::nullopt}, kPermissionText},
      {{K::PermissionDenied, "anything"}, kPermissionText},
      {{K::BackendError, "Failed to get audio client: Access is denied. (os error -2147024891)"}, kPermissionText},
      {{K::Other, "x (os error -2147024891) y"}, kPermissionText},
      {{K::BackendError, "Access is denied. (os error 5)"}, "microphone error: Access is denied. (os error 5)"},
      {{K::DeviceNotAvailable, std::nullopt},
       "microphone error: The requested audio device is not available. It may have been disconnected."},
      {{K::Other, "Device does not support input"}, "microphone error: Device does not support input"},
  };
  for (const auto& [error, text] : rows) EXPECT_EQ(mic_error_from_audio(error).describe(), text) << error.describe();
}

// A range qualifies only if it is mono, its rate bounds include 16000, and its format is I16 or
// F32. Otherwise the device default is returned unchanged. In the fourth row, stereo, a range
// starting at 44100 and one ending at 15999 all miss. In the fifth row the F32 range, listed
// before an equally matching I16 range, is the one chosen.
TEST(ChooseInputConfig, MonoSixteenKilohertzInI16OrF32ElseTheDefault) {
  using F = SampleFormat;
  const StreamConfig fallback{2, 48000, F::F32};
  struct Row {
    std::vector<InputConfigRange> ranges;
    StreamConfig chosen;
  };
  const Row rows[] = {
      {{{1, 8000, 48000, F::I16}}, {1, 16000, F::I16}},
      {{{1, 16000, 16000, F::F32}}, {1, 16000, F::F32}},
      {{{1, 16000, 16000, F::I32}}, fallback},  // mono 16 kHz only as I32 does not qualify
      {{{2, 8000, 48000, F::I16}, {1, 44100, 48000, F::I16}, {1, 8000, 15999, F::F32}}, fallback},
      {{{1, 16001, 48000, F::I16}, {1, 8000, 96000, F::F32}, {1, 8000, 96000, F::I16}}, {1, 16000, F::F32}},
      {{{1, 8000, 48000, F::U8}, {1, 8000, 48000, F::I16}}, {1, 16000, F::I16}},
      {{}, fallback},
  };
  for (const auto& r : rows) {
    auto audio = std::make_shared<FakeAudio>();
    audio->ranges = r.ranges;
    audio->default_config = fallback;
    // The fake device reports the ranges and default set just above. A fresh FakeAudio per row
    // keeps rows independent.
    auto config = choose_input_config(*audio->default_input_device());
    ASSERT_TRUE(config.ok());
    EXPECT_EQ(config->channels, r.chosen.channels);
    EXPECT_EQ(config->sample_rate, r.chosen.sample_rate);
    EXPECT_EQ(config->format, r.chosen.format);
  }
}

// When listing supported configs fails, that error is not surfaced; the device default is used
// instead.
TEST(ChooseInputConfig, AnUnlistableDeviceFallsBackToItsDefault) {
  auto audio = std::make_shared<FakeAudio>();
  audio->ranges = Err(AudioError{K::BackendError, std::nullopt});
  audio->default_config = StreamConfig{1, 44100, SampleFormat::I16};
  auto config = choose_input_config(*audio->default_input_device());
  ASSERT_TRUE(config.ok());
  EXPECT_EQ(config->sample_rate, 44100u);
}

// Shares the buffer and level cell with the opened stream, so a test can read what the callback
// wrote and count remaining owners.
struct Opened {
  std::shared_ptr<FakeAudio> audio = std::make_shared<FakeAudio>();
  SharedSamples samples = std::make_shared<SampleBuffer>();
  SharedLevel level = std::make_shared<LevelCell>();
  Result<OpenedStream, MicError> open() { return open_input_stream(*audio, samples, level); }
};

// Each setup breaks one step of opening: device lookup, default config, format or rate check,
// build, or play. Every failure must leave no live stream and drop every reference the stream took
// to the sample buffer.
TEST(OpenInputStream, FailuresBecomeMicErrors) {
  struct Row {
    const char* what;
    std::function<void(FakeAudio&)> setup;
    std::string text;
  };
  const Row rows[] = {
      {"no device", [](FakeAudio& a) { a.has_device = false; }, "no microphone found"},
      {"default config fails",
       [](FakeAudio& a) {
         // A non-permission failure keeps its message behind the "microphone error: " prefix.
         a.default_config = Err(AudioError{K::DeviceNotAvailable, "Device does not support input"});
       },
       "microphone error: Device does not support input"},
      {"default config refused",
       [](FakeAudio& a) {
         a.default_config = Err(AudioError{K::PermissionDenied, {}});
       },
       kPermissionText},
      {"I24",
       [](FakeAudio& a) {
         // The device offers I24 as its default, but the opener rejects it by name before building
         // a stream.
         a.default_config = StreamConfig{2, 48000, SampleFormat::I24};
       },
       "microphone error: unsupported sample format I24"},
      {"DSD",
       [](FakeAudio& a) {
         a.default_config = StreamConfig{1, 48000, SampleFormat::DsdU8};
       },
       "microphone error: unsupported sample format DsdU8"},
      {"rate 0",
       [](FakeAudio& a) {
         // A zero sample rate is rejected even for a supported format.
         a.default_config = StreamConfig{1, 0, SampleFormat::F32};
       },
       "microphone error: unsupported sample rate 0"},
      {"build fails",
       [](FakeAudio& a) {
         // With no message, the build failure shows the kind's fixed sentence.
         a.build_error = AudioError{K::ConfigNotSupported, std::nullopt};
       },
       "microphone error: The requested stream configuration is not supported by the device."},
      {"build refused",
       [](FakeAudio& a) {
         // A build failure carrying the permission os error code is reported as the permission
         // text, not as a backend error.
         a.build_error = AudioError{K::BackendError, "Access is denied. (os error -2147024891)"};
       },
       kPermissionText},
      {"play fails",
       [](FakeAudio& a) {
         a.play_error = AudioError{K::DeviceBusy, "busy"};
       },
       "microphone error: busy"},
  };
  for (const auto& r : rows) {
    Opened o;
    r.setup(*o.audio);
    auto opened = o.open();
    ASSERT_FALSE(opened.ok()) << r.what;
    EXPECT_EQ(opened.error().describe(), r.text) << r.what;
    EXPECT_FALSE(o.audio->stream_live()) << r.what;
    EXPECT_EQ(o.samples.use_count(), 1) << r.what;  // nothing kept the buffer
  }
}

// Play fails after the stream was built, so the built stream must be destroyed rather than leaked.
TEST(OpenInputStream, PlayFailureDestroysTheBuiltStream) {
  Opened o;
  o.audio->play_error = AudioError{K::DeviceBusy, std::nullopt};
  ASSERT_FALSE(o.open().ok());
  EXPECT_EQ(o.audio->streams_destroyed(), 1);
}

// A single mono I16 range covering 16 kHz is chosen. The callback is installed for int16_t samples
// only, so a float delivery finds no matching callback and returns false.
TEST(OpenInputStream, RunsThePreferredConfigurationWithItsCallback) {
  Opened o;
  o.audio->ranges = std::vector<InputConfigRange>{{1, 8000, 48000, SampleFormat::I16}};
  auto opened = o.open();
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(opened->sample_rate, 16000u);
  EXPECT_TRUE(o.audio->stream_live());
  EXPECT_TRUE(o.audio->deliver<int16_t>({16384, -16384}));
  EXPECT_FALSE(o.audio->deliver<float>({0.5f}));  // the I16 instance only
  EXPECT_EQ(o.samples->get(), (std::vector<float>{0.5f, -0.5f}));
  // Releasing the stream is what stops capture: the fake's Stream destructor clears its live flag.
  opened->stream.reset();
  EXPECT_FALSE(o.audio->stream_live());
}

// With no qualifying range, the default config is built exactly as given. In the first row, the
// stereo block mixes (0.5, 0.25) to 0.375 and the leftover 1.0 stands alone.
TEST(OpenInputStream, DefaultConfigurationIsRequestedUnchanged) {
  struct Row {
    StreamConfig config;
    std::vector<float> block;
    std::vector<float> mono;
  };
  const Row rows[] = {
      {{2, 48000, SampleFormat::F32}, {0.5f, 0.25f, 1.0f}, {0.375f, 1.0f}},
      {{0, 44100, SampleFormat::F32}, {0.5f, 0.25f}, {0.5f, 0.25f}},  // 0 channels: a frame per sample
  };
  for (const auto& r : rows) {
    Opened o;
    o.audio->default_config = r.config;
    auto opened = o.open();
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(opened->sample_rate, r.config.sample_rate);
    ASSERT_TRUE(o.audio->built_config());
    EXPECT_EQ(o.audio->built_config()->channels, r.config.channels);
    EXPECT_EQ(o.audio->built_config()->sample_rate, r.config.sample_rate);
    ASSERT_TRUE(o.audio->deliver<float>(r.block));
    EXPECT_EQ(o.samples->get(), r.mono);
  }
}

// Each supported non-I16/F32 format installs a callback for its own sample type, which converts
// with the matching sample_to_f32 rule, for example a U8 value of 0 becoming -1.
TEST(OpenInputStream, OtherFormatsGetTheirOwnConversion) {
  struct Row {
    SampleFormat format;
    std::function<bool(FakeAudio&)> deliver;
    float value;
  };
  const Row rows[] = {
      {SampleFormat::I32, [](FakeAudio& a) { return a.deliver<int32_t>({1 << 30}); }, 0.5f},
      {SampleFormat::U8, [](FakeAudio& a) { return a.deliver<uint8_t>({0}); }, -1.0f},
      {SampleFormat::U16, [](FakeAudio& a) { return a.deliver<uint16_t>({0}); }, -1.0f},
      {SampleFormat::F64, [](FakeAudio& a) { return a.deliver<double>({0.25}); }, 0.25f},
  };
  for (const auto& r : rows) {
    Opened o;
    o.audio->default_config = StreamConfig{1, 8000, r.format};
    auto opened = o.open();
    ASSERT_TRUE(opened.ok()) << sample_format_name(r.format);
    ASSERT_TRUE(r.deliver(*o.audio)) << sample_format_name(r.format);
    EXPECT_EQ(o.samples->get(), std::vector<float>{r.value}) << sample_format_name(r.format);
  }
}

// An error reported by a running stream does not close it. It is logged once as a warning under
// the capture target, with "microphone stream error: " prefixed to describe.
TEST(OnStreamError, LogsOneWarning) {
  test::LogCapture logs;
  Opened o;
  auto opened = o.open();
  ASSERT_TRUE(opened.ok());
  o.audio->report_error(AudioError{K::DeviceNotAvailable, std::nullopt});
  auto lines = logs.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, log::Level::Warn);
  EXPECT_EQ(lines[0].target, "tavik_lib::audio::capture");
  EXPECT_EQ(lines[0].message,
            "microphone stream error: The requested audio device is not available. It may have been disconnected.");
}

}  // namespace
}  // namespace tavik
