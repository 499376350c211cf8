// The microphone recorder on PortAudio, hearing a private PulseAudio. Every
// PortAudio call of the program is watched here: each must come from the
// layer's owner thread, and no two may overlap.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <portaudio.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "audio/capture/microphone_recorder.h"
#include "platform/system.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/private_pulse.h"
#include "support/thread_names.h"

namespace {

// PortAudio calls made off the owner thread ("Pa_OpenStream on tavik-mic"),
// and how often two calls overlapped.
std::mutex g_pa_mu;
std::set<std::string> g_pa_strays;
std::atomic<int> g_pa_inside{0};
std::atomic<int> g_pa_overlaps{0};

struct PaCallWatch {
  explicit PaCallWatch(const char* fn) {
    if (g_pa_inside.fetch_add(1) != 0) ++g_pa_overlaps;
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    if (std::string_view(name) != "tavik-audio") {
      std::lock_guard lock(g_pa_mu);
      g_pa_strays.insert(std::string(fn) + " on " + name);
    }
  }
  ~PaCallWatch() { g_pa_inside.fetch_sub(1); }
};

template <class F>
F* real_pa(const char* fn) {
  return reinterpret_cast<F*>(dlsym(RTLD_NEXT, fn));
}

}  // namespace

// These stand in for PortAudio's own functions in this test program, watch
// the call and pass it on.
#define TAVIK_WATCH_PA(ret, fn, params, args)     \
  extern "C" ret fn params {                      \
    PaCallWatch watch(#fn);                       \
    static auto* real = real_pa<ret params>(#fn); \
    return real args;                             \
  }
TAVIK_WATCH_PA(PaError, Pa_Initialize, (void), ())
TAVIK_WATCH_PA(PaError, Pa_Terminate, (void), ())
TAVIK_WATCH_PA(PaDeviceIndex, Pa_GetDefaultInputDevice, (void), ())
TAVIK_WATCH_PA(const PaDeviceInfo*, Pa_GetDeviceInfo, (PaDeviceIndex d), (d))
TAVIK_WATCH_PA(PaError, Pa_IsFormatSupported,
               (const PaStreamParameters* in, const PaStreamParameters* out, double rate), (in, out, rate))
TAVIK_WATCH_PA(PaError, Pa_OpenStream,
               (PaStream * *s, const PaStreamParameters* in, const PaStreamParameters* out, double rate,
                unsigned long frames, PaStreamFlags flags, PaStreamCallback* cb, void* user),
               (s, in, out, rate, frames, flags, cb, user))
TAVIK_WATCH_PA(PaError, Pa_StartStream, (PaStream * s), (s))
TAVIK_WATCH_PA(PaError, Pa_StopStream, (PaStream * s), (s))
TAVIK_WATCH_PA(PaError, Pa_CloseStream, (PaStream * s), (s))
TAVIK_WATCH_PA(PaError, Pa_IsStreamActive, (PaStream * s), (s))
#undef TAVIK_WATCH_PA

namespace tavik {
namespace {

using namespace std::chrono_literals;

// Checks, after each test, every PortAudio call it caused.
class PulseCapture : public ::testing::Test {
 protected:
  void TearDown() override {
    std::lock_guard lock(g_pa_mu);
    for (const auto& stray : g_pa_strays) ADD_FAILURE() << "PortAudio called off its owner: " << stray;
    g_pa_strays.clear();
    EXPECT_EQ(g_pa_overlaps.exchange(0), 0) << "PortAudio calls overlapped";
  }
};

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
  // The close holds PortAudio; a recording cannot open beside it.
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

TEST_F(PulseCapture, EveryThreadOfTheLayerHasItsName) {
  test::PrivatePulse pulse;
  MicrophoneRecorder recorder(platform::create_audio_input(), [](float) {});
  ASSERT_TRUE(recorder.start().ok());
  EXPECT_TRUE(test::eventually([] { return test::thread_names().count("tavik-capture") == 1; }, 10s));
  // Threads that the libraries under PortAudio start from the owner carry
  // its name too; none may carry the microphone thread's.
  auto names = test::thread_names();
  std::string all;
  for (const auto& n : names) all += n + " ";
  SCOPED_TRACE(all);
  EXPECT_EQ(names.count("tavik-mic"), 1u);
  EXPECT_GE(names.count("tavik-audio"), 1u);
  ASSERT_TRUE(recorder.stop().ok());
}

}  // namespace
}  // namespace tavik
