// The real WebRTC detector: a spoken sentence passes the voice check, silence
// and very quiet noise do not.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "engine/vad/fvad.h"
#include "engine/voice_check.h"
#include "engine/worker.h"
#include "engine_fakes.h"
#include "support/child_process.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace tavik::test {
namespace {

using namespace std::chrono_literals;

// Runs an external tool and fails the test unless it exits with status 0 within 60 s.
void run(std::vector<std::string> argv) {
  ChildProcess p(std::move(argv));
  auto code = p.wait(60s);
  ASSERT_TRUE(code.has_value()) << "did not finish";
  ASSERT_EQ(*code, 0);
}

// The samples of a 16 kHz mono 16-bit WAV file.
std::vector<int16_t> read_wav_samples(const std::filesystem::path& path) {
  // Reads the whole file into memory. u32 assembles four bytes little-endian, as RIFF stores them.
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  auto u32 = [&](size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24;
  };
  EXPECT_GE(bytes.size(), 12u);
  // Byte 24 is the sample rate field of a fmt chunk that directly follows the 12-byte RIFF header.
  EXPECT_EQ(u32(24), 16000u);  // the fmt chunk comes first in sox's output
  // Walks the chunks: each has an 8-byte header (a 4-byte tag, then a 4-byte size) followed by its
  // body. For example, a fmt chunk at 12 with size 16 puts the next chunk at 36.
  for (size_t at = 12; at + 8 <= bytes.size(); at += 8 + u32(at + 4)) {
    if (std::string_view(reinterpret_cast<const char*>(&bytes[at]), 4) != "data") continue;
    // The size is clamped to the bytes actually present, so a truncated file yields fewer samples.
    size_t size = std::min<size_t>(u32(at + 4), bytes.size() - at - 8);
    // Each sample is two little-endian bytes, so a 32,000-byte data chunk gives 16,000 samples.
    std::vector<int16_t> out(size / 2);
    for (size_t i = 0; i < out.size(); ++i)
      out[i] = static_cast<int16_t>(bytes[at + 8 + 2 * i] | bytes[at + 9 + 2 * i] << 8);
    return out;
  }
  ADD_FAILURE() << "no data chunk";
  return {};
}

std::vector<int16_t> spoken_sentence() {
  TempDir dir;
  // espeak-ng writes the sentence at its own format, and sox then resamples it to the 16 kHz mono
  // 16-bit format that read_wav_samples expects.
  run({"espeak-ng", "-w", (dir / "say.wav").string(), "Hold the key, speak, and let go of it."});
  run({"sox", (dir / "say.wav").string(), "-r", "16000", "-c", "1", "-b", "16", (dir / "say16.wav").string()});
  return read_wav_samples(dir / "say16.wav");
}

std::vector<int16_t> quiet_noise(size_t n) {
  // The fixed seed makes the noise identical on every run.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> d(-8, 8);  // about -72 dBFS
  std::vector<int16_t> out(n);
  for (auto& s : out) s = static_cast<int16_t>(d(rng));
  return out;
}

struct Fixture {
  const char* name;
  std::vector<int16_t> samples;
  bool speech;
};

// The silence and noise clips are 3 × 16000 samples, three seconds at 16 kHz.
std::vector<Fixture> fixtures() {
  return {
      {"espeak sentence", spoken_sentence(), true},
      {"digital silence", std::vector<int16_t>(3 * 16000, 0), false},
      {"very quiet noise", quiet_noise(3 * 16000), false},
  };
}

TEST(RealVoiceCheck, SpeechPassesSilenceAndQuietNoiseDoNot) {
  for (const auto& f : fixtures()) {
    SCOPED_TRACE(f.name);
    // Every clip must be longer than one second of audio at 16 kHz.
    ASSERT_GT(f.samples.size(), 16000u);
    auto voiced = voiced_seconds(make_fvad_detector, f.samples);
    ASSERT_TRUE(voiced.ok());
    if (f.speech) {
      // A spoken sentence must give at least 0.3 s of voiced audio, while the silent and noisy
      // clips must give exactly none.
      EXPECT_GE(*voiced, 0.3f);
    } else {
      EXPECT_EQ(*voiced, 0.0f);
    }
  }
}

TEST(RealVoiceCheck, WorkerSendsOnlyTheSpokenClip) {
  for (const auto& f : fixtures()) {
    SCOPED_TRACE(f.name);
    LogCapture logs;
    EngineRig rig;
    int uploads = 0;
    WorkerContext ctx;
    ctx.jobs = std::move(rig.jobs);
    ctx.engine = rig.engine;
    // The typer can never be built. An empty transcript leads to no typing, so this failure never
    // surfaces and the job still ends idle.
    ctx.make_typer = []() -> Result<std::unique_ptr<Typer>, TypeError> {
      return Err(TypeError{TypeError::Unsupported{}});
    };
    // Counts uploads and returns an empty transcript, so only the voice check decides what reaches
    // the transcriber.
    ctx.transcriber = [&](std::vector<uint8_t>) -> Result<std::string, ApiError> {
      ++uploads;
      return std::string();
    };
    Worker worker(std::move(ctx));
    ASSERT_TRUE(rig.engine->queue_job(DictationJob{f.samples, std::chrono::steady_clock::now()}));
    ASSERT_TRUE(worker.run_once());
    EXPECT_EQ(uploads, f.speech ? 1 : 0);
    // The skip line is logged exactly for the clips that are not speech.
    EXPECT_EQ(logs.text().find("no speech in ") == std::string::npos, f.speech) << logs.text();
    EXPECT_EQ(rig.engine->current_state(), EngineState::idle());
  }
}

TEST(Fvad, RejectsModesRatesAndFrameLengthsItDoesNotKnow) {
  Fvad* vad = fvad_new();
  ASSERT_NE(vad, nullptr);
  // Only modes 0 to 3 are accepted.
  for (int mode : {-1, 4}) EXPECT_EQ(fvad_set_mode(vad, mode), -1) << mode;
  for (int mode : {0, 3}) EXPECT_EQ(fvad_set_mode(vad, mode), 0) << mode;
  for (int rate : {0, 11025, 44100}) EXPECT_EQ(fvad_set_sample_rate(vad, rate), -1) << rate;
  // 1440 samples is the longest frame tested: 30 ms at 48 kHz.
  std::vector<int16_t> frame(1440, 0);
  for (int rate : {8000, 16000, 32000, 48000}) {
    ASSERT_EQ(fvad_set_sample_rate(vad, rate), 0);
    for (int ms : {10, 20, 30})
      EXPECT_EQ(fvad_process(vad, frame.data(), size_t(rate / 1000 * ms)), 0) << rate << " " << ms;
    EXPECT_EQ(fvad_process(vad, frame.data(), size_t(rate / 1000 * 15)), -1) << rate;
  }
  // A null frame is rejected, and freeing a null detector is allowed.
  EXPECT_EQ(fvad_process(vad, nullptr, 480), -1);
  fvad_free(vad);
  fvad_free(nullptr);
}

}  // namespace
}  // namespace tavik::test
