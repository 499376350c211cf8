// The microphone recorder on the real audio layer, hearing a private
// PulseAudio.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "audio/capture/microphone_recorder.h"
#include "platform/system.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/private_pulse.h"
#include "support/thread_names.h"

namespace tavik {
namespace {

using namespace std::chrono_literals;

class PulseCapture : public ::testing::Test {};

// How many capture streams clients have open on the private server (the
// server's own modules keep some of their own, without a client).
int source_outputs() {
  test::ChildProcess count({"sh", "-c", "pactl list short source-outputs | awk '$3 != \"-\"' | wc -l >&3"}, {}, 3);
  auto line = count.read_line(10s);
  count.wait(10s);
  return line ? std::stoi(*line) : -1;
}

struct Loudest {
  std::atomic<float> level{0.0f};
  LevelListener listener() {
    return [this](float v) {
      float seen = level.load();
      while (v > seen && !level.compare_exchange_weak(seen, v)) {
      }
    };
  }
};

double rms(const std::vector<int16_t>& clip) {
  double sum = 0;
  for (int16_t s : clip) sum += static_cast<double>(s) * s;
  return clip.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(clip.size()));
}

TEST_F(PulseCapture, RecordsSpeechAsASixteenKilohertzClip) {
  test::PrivatePulse pulse;
  auto wav = pulse.dir() / "say.wav";
  double spoken = test::make_speech_wav(wav, "Please type this sentence into the focused window.");
  Loudest loudest;
  MicrophoneRecorder recorder(platform::create_audio_input(), loudest.listener());

  {
    auto started = recorder.start();
    ASSERT_TRUE(started.ok()) << started.error().describe();
  }
  auto started = std::chrono::steady_clock::now();
  pulse.play_wav(wav);
  std::this_thread::sleep_for(200ms);  // the tail of the playback through the server
  auto clip = recorder.stop();
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  ASSERT_TRUE(clip.ok()) << clip.error().describe();
  // As long as the recording ran, at 16,000 samples a second.
  EXPECT_GE(clip->size(), static_cast<size_t>(spoken * 16000));
  EXPECT_LE(clip->size(), static_cast<size_t>((elapsed + 0.3) * 16000));
  // The speech itself, not silence: a loud stretch, and far more energy than the quiet start.
  EXPECT_GT(rms(*clip), 500.0);
  int16_t peak = 0;
  for (int16_t s : *clip) peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(s)));
  EXPECT_GT(peak, 5000);
  // ...and no louder than what was played: a microphone that hears itself
  // saturates, and nothing can recognise that.
  EXPECT_LT(peak, 32000);
  EXPECT_LT(rms(*clip), 8000.0);
  EXPECT_GT(loudest.level.load(), 0.2f);
}

// The samples of a 16-bit mono WAV file with the canonical 44-byte header.
std::vector<int16_t> wav_samples(const std::filesystem::path& wav) {
  std::ifstream in(wav, std::ios::binary);
  in.seekg(44);
  std::vector<int16_t> out;
  int16_t s;
  while (in.read(reinterpret_cast<char*>(&s), sizeof s)) out.push_back(s);
  return out;
}

// When the first 10 ms window louder than quiet speech starts, in seconds.
double speech_onset(const std::vector<int16_t>& samples, uint32_t rate) {
  const size_t window = rate / 100;
  for (size_t at = 0; at + window <= samples.size(); at += window) {
    std::vector<int16_t> part(samples.begin() + static_cast<long>(at),
                              samples.begin() + static_cast<long>(at + window));
    if (rms(part) > 300.0) return static_cast<double>(at) / rate;
  }
  return -1.0;
}

TEST_F(PulseCapture, EveryChannelCountAndRateOfTheMicrophoneKeepsTheWholeHoldWithTheSpeechInPlace) {
  using Clock = std::chrono::steady_clock;
  auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
  for (uint8_t channels : {1, 2, 4, 6, 8}) {
    for (uint32_t rate : {44100u, 48000u}) {
      SCOPED_TRACE(std::to_string(channels) + " channels at " + std::to_string(rate) + " Hz");
      test::PrivatePulse pulse({channels, rate});
      auto wav = pulse.dir() / "say.wav";
      test::make_speech_wav(wav, "Every channel counts.");
      const auto played_samples = wav_samples(wav);
      const double wav_onset = speech_onset(played_samples, 22050);
      ASSERT_GE(wav_onset, 0.0);
      MicrophoneRecorder recorder(platform::create_audio_input(), [](float) {});

      auto pressed = Clock::now();
      ASSERT_TRUE(recorder.start().ok());
      auto ready = Clock::now();
      // A quiet lead into the hold, as the speaker draws breath, then the words.
      std::this_thread::sleep_for(300ms);
      auto played = Clock::now();
      pulse.play_wav(wav);
      std::this_thread::sleep_for(200ms);
      auto released = Clock::now();
      auto clip = recorder.stop();
      ASSERT_TRUE(clip.ok()) << clip.error().describe();

      // The clip starts between the press and the stream's being ready: it
      // holds at least what came after, and at most the whole hold. Short of
      // that, its start was lost (what the server still held at the release,
      // tens of milliseconds, is not waited for).
      const double length = static_cast<double>(clip->size()) / 16000;
      EXPECT_GE(length, seconds(released - ready) - 0.15);
      EXPECT_LE(length, seconds(released - pressed) + 0.08);
      // The words where they were played: never earlier (a lost start moves
      // them forward), and no later than playback's own start-up allows.
      const double onset = speech_onset(*clip, 16000);
      const double earliest = seconds(played - ready) + wav_onset;
      EXPECT_GE(onset, earliest - 0.04) << "played at " << earliest << " s";
      EXPECT_LE(onset, seconds(played - pressed) + wav_onset + 1.0) << "played at " << earliest << " s";
      // As loud as what was played (energy a second, whatever the silence
      // around): no channel lost or doubled on the way to mono.
      auto energy = [](const std::vector<int16_t>& samples, double rate) {
        double sum = 0;
        for (int16_t x : samples) sum += static_cast<double>(x) * x;
        return sum / rate;
      };
      const double loudness = std::sqrt(energy(*clip, 16000) / energy(played_samples, 22050));
      EXPECT_GT(loudness, 0.5);
      EXPECT_LT(loudness, 1.5);
      std::printf(
          "%u channels at %u Hz: hold %.3f s, clip %.3f s, speech at %.3f s (played at %.3f s), loudness %.2f\n",
          channels, rate, seconds(released - pressed), length, onset, earliest, loudness);
    }
  }
}

TEST_F(PulseCapture, WithoutAServerThereIsNoMicrophoneUntilOneStarts) {
  test::PrivatePulse pulse(false);
  MicrophoneRecorder recorder(platform::create_audio_input(), [](float) {});
  auto started = recorder.start();
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().describe(), "no microphone found");
  EXPECT_FALSE(recorder.is_recording());

  pulse.start();
  started = recorder.start();
  ASSERT_TRUE(started.ok()) << started.error().describe();
  std::this_thread::sleep_for(100ms);
  auto clip = recorder.stop();
  ASSERT_TRUE(clip.ok());
  EXPECT_FALSE(clip->empty());
}

TEST_F(PulseCapture, AServerThatGoesAwayIsLoggedAndTheClipKept) {
  test::LogCapture logs;
  test::PrivatePulse pulse;
  MicrophoneRecorder recorder(platform::create_audio_input(), [](float) {});
  {
    auto started = recorder.start();
    ASSERT_TRUE(started.ok()) << started.error().describe();
  }
  std::this_thread::sleep_for(300ms);
  pulse.kill();
  EXPECT_TRUE(test::eventually([&] { return logs.text().find("microphone stream error: ") != std::string::npos; }, 10s))
      << logs.text();
  auto clip = recorder.stop();
  ASSERT_TRUE(clip.ok());
  EXPECT_FALSE(clip->empty());
  // The next recording looks again and finds nothing.
  auto started = recorder.start();
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().describe(), "no microphone found");
}

TEST_F(PulseCapture, AStalledServerHoldsUpNoStopAndTheNextRecordingWaitsItsTurn) {
  test::LogCapture logs;
  test::PrivatePulse pulse;
  MicrophoneRecorder recorder(platform::create_audio_input(), [](float) {});
  {
    auto started = recorder.start();
    ASSERT_TRUE(started.ok()) << started.error().describe();
  }
  std::this_thread::sleep_for(300ms);
  pulse.pause();
  auto clip = recorder.stop();  // returns while the server is still frozen
  ASSERT_TRUE(clip.ok());
  EXPECT_FALSE(clip->empty());
  // The frozen server opens no stream either.
  auto started = recorder.start();
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().describe(), "microphone error: microphone did not start");
  pulse.resume();
  EXPECT_TRUE(test::eventually(
      [&] { return logs.text().find("the audio stream did not close within 2 s") != std::string::npos; }, 10s))
      << logs.text();
  started = recorder.start();
  ASSERT_TRUE(started.ok()) << started.error().describe();
  std::this_thread::sleep_for(100ms);
  clip = recorder.stop();
  ASSERT_TRUE(clip.ok());
  EXPECT_FALSE(clip->empty());
  // The stream that the frozen server opened late was closed too.
  EXPECT_TRUE(test::eventually([] { return source_outputs() == 0; }, 10s));
}

TEST_F(PulseCapture, TheLayerIsReadyAtStartWithoutOpeningTheMicrophone) {
  test::PrivatePulse pulse;
  auto audio = platform::create_audio_input();
  ASSERT_TRUE(audio->default_input_device());  // waits for the set-up
  EXPECT_EQ(source_outputs(), 0);
  MicrophoneRecorder recorder(audio, [](float) {});
  ASSERT_TRUE(recorder.start().ok());
  EXPECT_TRUE(test::eventually([] { return source_outputs() == 1; }, 10s));
  ASSERT_TRUE(recorder.stop().ok());
  EXPECT_TRUE(test::eventually([] { return source_outputs() == 0; }, 10s));
}

TEST_F(PulseCapture, ADestroyedStreamDeliversNothingMore) {
  test::PrivatePulse pulse;
  auto device = platform::create_audio_input()->default_input_device();
  ASSERT_TRUE(device);
  // The test server's microphone: one channel at the server's rate.
  auto config = device->default_input_config();
  ASSERT_TRUE(config.ok()) << config.error().describe();
  EXPECT_EQ(config->channels, 1);
  EXPECT_EQ(config->format, SampleFormat::F32);
  EXPECT_GT(config->sample_rate, 0u);

  auto blocks = std::make_shared<std::atomic<int>>(0);
  auto stream = device->build_input_stream(
      *config, std::function<void(std::span<const float>)>([blocks](std::span<const float>) { ++*blocks; }),
      [](const AudioError&) {});
  ASSERT_TRUE(stream.ok()) << stream.error().describe();
  ASSERT_TRUE((*stream)->play().ok());
  EXPECT_TRUE(test::eventually([&] { return blocks->load() >= 5; }, 10s));
  stream->reset();
  int at_close = blocks->load();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(blocks->load(), at_close);
  EXPECT_TRUE(test::eventually([] { return source_outputs() == 0; }, 10s));
}

TEST_F(PulseCapture, EveryThreadOfTheLayerHasItsName) {
  test::PrivatePulse pulse;
  MicrophoneRecorder recorder(platform::create_audio_input(), [](float) {});
  ASSERT_TRUE(recorder.start().ok());
  // The sound server's client runs on one thread of the layer, which also
  // delivers the audio; the microphone thread is the recorder's own.
  auto names = test::thread_names();
  std::string all;
  for (const auto& n : names) all += n + " ";
  SCOPED_TRACE(all);
  EXPECT_EQ(names.count("tavik-mic"), 1u);
  EXPECT_EQ(names.count("tavik-audio"), 1u);
  ASSERT_TRUE(recorder.stop().ok());
}

}  // namespace
}  // namespace tavik
