/*
 * Tests MicrophoneRecorder through the fake audio layer. start opens capture on a separate thread
 * and waits for a result, stop returns the recorded clip as 16-bit samples at 16 kHz, and level
 * values reach the listener from the capture side rather than from the test thread. The cases
 * cover repeated and failed starts, a start that times out while the device lookup is held, and
 * destroying the recorder or throwing from the listener while recording.
 */
#include "audio/capture/microphone_recorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "audio/capture/fake_audio.h"

namespace tavik {
namespace {

using test::FakeAudio;

// Records every level the listener receives. The mutex is needed because the recorder calls the
// listener from another thread while the test reads.
struct Levels {
  std::mutex mu;
  std::vector<float> values;
  LevelListener listener() {
    return [this](float v) {
      std::lock_guard lock(mu);
      values.push_back(v);
    };
  }
  std::vector<float> get() {
    std::lock_guard lock(mu);
    return values;
  }
};

// The recorder lives in an optional so a test can destroy it while it is still recording.
struct Rig {
  std::shared_ptr<FakeAudio> audio = std::make_shared<FakeAudio>();
  Levels levels;
  std::optional<MicrophoneRecorder> recorder;
  Rig() { recorder.emplace(audio, levels.listener()); }
};

TEST(MicrophoneRecorder, StopWithoutStartIsNotRecording) {
  Rig rig;
  auto clip = rig.recorder->stop();
  ASSERT_FALSE(clip.ok());
  EXPECT_EQ(clip.error().describe(), "not recording");
  EXPECT_FALSE(rig.recorder->is_recording());
}

// A second start while already recording succeeds but makes no second device lookup. A single stop
// then destroys the single stream, and a further stop fails again with not recording.
TEST(MicrophoneRecorder, StartTwiceKeepsOneCapture) {
  Rig rig;
  ASSERT_TRUE(rig.recorder->start().ok());
  ASSERT_TRUE(rig.recorder->start().ok());
  EXPECT_TRUE(rig.recorder->is_recording());
  EXPECT_EQ(rig.audio->lookups(), 1);
  ASSERT_TRUE(rig.recorder->stop().ok());
  EXPECT_FALSE(rig.recorder->is_recording());
  EXPECT_EQ(rig.audio->streams_destroyed(), 1);
  EXPECT_FALSE(rig.recorder->stop().ok());
}

TEST(MicrophoneRecorder, StopRightAfterStartGivesAnEmptyClipAtAnyRate) {
  for (uint32_t rate : {8000u, 16000u, 44100u, 48000u}) {
    Rig rig;
    rig.audio->default_config = StreamConfig{2, rate, SampleFormat::F32};
    ASSERT_TRUE(rig.recorder->start().ok()) << rate;
    auto clip = rig.recorder->stop();
    ASSERT_TRUE(clip.ok()) << rate;
    EXPECT_TRUE(clip->empty()) << rate;
  }
}

// At 48 kHz the 10 mono frames are 0.5, 0.5, 0.5, then seven of 0.375. The clip has 3 samples at
// 16 kHz, where 0.5 becomes 16383 and 0.375 becomes 12287.
TEST(MicrophoneRecorder, ClipIsTheCaptureAtSixteenKilohertz) {
  Rig rig;
  rig.audio->default_config = StreamConfig{2, 48000, SampleFormat::F32};
  ASSERT_TRUE(rig.recorder->start().ok());
  // 10 stereo frames in two blocks: 3 of 0.5, then 7 mixed from 0.5 and 0.25.
  ASSERT_TRUE(rig.audio->deliver<float>(std::vector<float>(6, 0.5f)));
  std::vector<float> rest;
  for (int i = 0; i < 7; ++i) rest.insert(rest.end(), {0.5f, 0.25f});
  ASSERT_TRUE(rig.audio->deliver<float>(rest));
  auto clip = rig.recorder->stop();
  ASSERT_TRUE(clip.ok());
  EXPECT_EQ(*clip, (std::vector<int16_t>{16383, 12287, 12287}));
  EXPECT_FALSE(rig.audio->stream_live());

  // The recorder starts afresh with an empty buffer.
  rig.audio->ranges = std::vector<InputConfigRange>{{1, 16000, 16000, SampleFormat::I16}};
  ASSERT_TRUE(rig.recorder->start().ok());
  ASSERT_TRUE(rig.audio->deliver<int16_t>({16384, 8192}));
  clip = rig.recorder->stop();
  ASSERT_TRUE(clip.ok());
  EXPECT_EQ(*clip, (std::vector<int16_t>{16383, 8191}));
}

// Each failed start leaves no recording behind, so changing the device settings and calling start
// again succeeds.
TEST(MicrophoneRecorder, FailedStartsLeaveItIdleAndReady) {
  Rig rig;
  rig.audio->has_device = false;
  auto started = rig.recorder->start();
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().describe(), "no microphone found");
  EXPECT_FALSE(rig.recorder->is_recording());

  rig.audio->has_device = true;
  rig.audio->default_config = StreamConfig{1, 48000, SampleFormat::I24};
  started = rig.recorder->start();
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().describe(), "microphone error: unsupported sample format I24");

  rig.audio->default_config = StreamConfig{1, 48000, SampleFormat::F32};
  EXPECT_TRUE(rig.recorder->start().ok());
  EXPECT_TRUE(rig.recorder->is_recording());
}

// 0.001 is -60 dB, so the first window sets the floor and publishes 0. The 0.5 window then has raw
// level 1 and publishes 0.5. wait_until polls because the listener runs on another thread.
TEST(MicrophoneRecorder, LevelReachesTheListenerFromTheMicThread) {
  Rig rig;
  rig.audio->ranges = std::vector<InputConfigRange>{{1, 16000, 16000, SampleFormat::F32}};
  ASSERT_TRUE(rig.recorder->start().ok());
  // Two 528-frame windows: a quiet one that sets the floor, then a loud one (level 1, published 0.5).
  std::vector<float> block(528, 0.001f);
  block.insert(block.end(), 528, 0.5f);
  ASSERT_TRUE(rig.audio->deliver<float>(block));
  EXPECT_TRUE(rig.audio->wait_until([&] {
    auto v = rig.levels.get();
    return !v.empty() && v.back() == 0.5f;
  }));
  ASSERT_TRUE(rig.recorder->stop().ok());
}

// Destroying the recorder ends the capture. The stream's destruction is observed by polling rather
// than assumed to happen synchronously.
TEST(MicrophoneRecorder, DestroyingItWhileRecordingEndsTheCapture) {
  Rig rig;
  ASSERT_TRUE(rig.recorder->start().ok());
  rig.recorder.reset();
  EXPECT_TRUE(rig.audio->wait_until([&] { return rig.audio->streams_destroyed() == 1; }));
}

// While the lookup is held, start gives up and reports failure. Once released, the stream that
// opens late is destroyed without producing any level. The recorder's state is unaffected, so the
// next start works.
TEST(MicrophoneRecorder, StreamThatOpensAfterTheWaitIsClosedAgain) {
  Rig rig;
  rig.audio->hold_lookup();
  auto started = rig.recorder->start();  // waits the full 3 s
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().describe(), "microphone error: microphone did not start");
  EXPECT_FALSE(rig.recorder->is_recording());
  rig.audio->release_lookup();
  EXPECT_TRUE(rig.audio->wait_until([&] { return rig.audio->streams_destroyed() == 1; }));
  EXPECT_TRUE(rig.levels.get().empty());
  // The next start runs normally.
  ASSERT_TRUE(rig.recorder->start().ok());
  ASSERT_TRUE(rig.recorder->stop().ok());
}

// A layer that fails inside its thread without an answer.
class ThrowingAudio : public AudioInput {
 public:
  // Throwing from the lookup ends the capture thread without sending any result.
  std::unique_ptr<AudioInputDevice> default_input_device() override { throw std::runtime_error("boom"); }
};

// start reports failure immediately here, instead of waiting out its timeout, when the thread ends
// without a result.
TEST(MicrophoneRecorder, ThreadThatEndsWithoutAResultIsReportedAtOnce) {
  MicrophoneRecorder recorder(std::make_shared<ThrowingAudio>(), [](float) {});
  auto started = recorder.start();
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().describe(), "microphone error: microphone did not start");
  EXPECT_FALSE(recorder.is_recording());
}

// The listener fires at least twice before any block is delivered. Its exceptions neither stop the
// stream nor spoil the clip: three stereo frames at the default 48 kHz yield one 16 kHz sample.
TEST(MicrophoneRecorder, AThrowingListenerDoesNotEndTheRecording) {
  auto audio = std::make_shared<FakeAudio>();
  std::atomic<int> calls{0};
  MicrophoneRecorder recorder(audio, [&](float) {
    ++calls;
    throw std::runtime_error("listener failed");
  });
  ASSERT_TRUE(recorder.start().ok());
  EXPECT_TRUE(audio->wait_until([&] { return calls.load() >= 2; }));
  EXPECT_TRUE(audio->stream_live());
  ASSERT_TRUE(audio->deliver<float>(std::vector<float>(6, 0.5f)));
  auto clip = recorder.stop();
  ASSERT_TRUE(clip.ok());
  EXPECT_EQ(clip->size(), 1u);
}

}  // namespace
}  // namespace tavik
