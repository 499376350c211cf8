// The microphone recorder on PortAudio, hearing a private PulseAudio.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "audio/capture/microphone_recorder.h"
#include "platform/linux/portaudio_input.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/private_pulse.h"

namespace tavik {
namespace {

using namespace std::chrono_literals;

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

TEST(PulseCapture, RecordsSpeechAsASixteenKilohertzClip) {
  test::PrivatePulse pulse;
  auto wav = pulse.dir() / "say.wav";
  double spoken = test::make_speech_wav(wav, "Please type this sentence into the focused window.");
  Loudest loudest;
  MicrophoneRecorder recorder(make_portaudio_input(), loudest.listener());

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

TEST(PulseCapture, WithoutAServerThereIsNoMicrophoneUntilOneStarts) {
  test::PrivatePulse pulse(false);
  MicrophoneRecorder recorder(make_portaudio_input(), [](float) {});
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

TEST(PulseCapture, AServerThatGoesAwayIsLoggedAndTheClipKept) {
  test::LogCapture logs;
  test::PrivatePulse pulse;
  MicrophoneRecorder recorder(make_portaudio_input(), [](float) {});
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

TEST(PulseCapture, AStalledServerDoesNotHoldStop) {
  test::LogCapture logs;
  test::PrivatePulse pulse;
  MicrophoneRecorder recorder(make_portaudio_input(), [](float) {});
  {
    auto started = recorder.start();
    ASSERT_TRUE(started.ok()) << started.error().describe();
  }
  std::this_thread::sleep_for(300ms);
  pulse.pause();
  auto clip = recorder.stop();  // returns while the server is still frozen
  EXPECT_NE(logs.text().find("the audio stream did not close within 2 s"), std::string::npos) << logs.text();
  pulse.resume();
  ASSERT_TRUE(clip.ok());
  EXPECT_FALSE(clip->empty());
}

}  // namespace
}  // namespace tavik
