#pragma once
// A private PulseAudio for tests that need a microphone: its own HOME,
// XDG_RUNTIME_DIR and socket, a null sink as the speaker and the sink's
// monitor, remapped to mono, as the default source. What is played into the
// sink is what the microphone hears, in real time, in whatever channel count
// and rate the microphone is made with. The server is stopped by
// its process id when the object goes.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace tavik::test {

// The microphone's own format, as the server reports the default source.
struct MicFormat {
  uint8_t channels = 1;
  uint32_t rate = 0;  // 0: the server's own rate
};

class PrivatePulse {
 public:
  // Points this process (and the helpers it starts) at the private server;
  // with running false no server is started, so there is no microphone.
  explicit PrivatePulse(bool running = true) : PrivatePulse(MicFormat{}, running) {}
  explicit PrivatePulse(MicFormat mic, bool running = true);
  ~PrivatePulse();
  PrivatePulse(const PrivatePulse&) = delete;
  PrivatePulse& operator=(const PrivatePulse&) = delete;

  // Starts the server (when it was made without one, or after kill()) and
  // returns once it answers and its microphone delivers.
  void start();

  // Plays a 16-bit WAV file into the microphone; returns once it has played.
  void play_wav(const std::filesystem::path& wav);

  // Freezes and thaws the server (SIGSTOP, SIGCONT), as a stalled server.
  void pause();
  void resume();
  // Ends the server now, as a server that goes away.
  void kill();

  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::unique_ptr<ChildProcess> server_;
  bool paused_ = false;
};

// Writes the sentence as speech into a WAV file (espeak-ng, 22,050 Hz, 16-bit
// mono), in espeak-ng's default voice or the one named, and returns its
// length in seconds.
double make_speech_wav(const std::filesystem::path& wav, const std::string& sentence, const std::string& voice = "");

}  // namespace tavik::test
