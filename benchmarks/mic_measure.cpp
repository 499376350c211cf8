// The microphone's share of the dictation road, against a private PulseAudio
// and beside its peer in the same run: a freshly started parecord.
//   - first press after start: the layer is made as the program makes it at
//     start, a second passes, then key (recorder start) -> first audio block;
//   - later presses: the same on the same layer;
//   - release: how long the recorder's stop keeps the caller;
//   - parecord: process start -> first byte of audio on its output.
// Usage: tavik_mic_measure [repetitions]   (default 20; medians are printed)

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "audio/capture/microphone_recorder.h"
#include "platform/system.h"
#include "support/private_pulse.h"

extern char** environ;

using namespace tavik;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// The real layer, with the moment of each stream's first block noted.
class FirstBlock : public AudioInput {
 public:
  explicit FirstBlock(std::shared_ptr<AudioInput> real) : real_(std::move(real)) {}
  std::atomic<int64_t> first_ns{0};

  std::unique_ptr<AudioInputDevice> default_input_device() override {
    auto device = real_->default_input_device();
    if (!device) return nullptr;
    return std::make_unique<Device>(std::move(device), first_ns);
  }

 private:
  class Device : public AudioInputDevice {
   public:
    Device(std::unique_ptr<AudioInputDevice> real, std::atomic<int64_t>& first)
        : real_(std::move(real)), first_(first) {}
    Result<std::vector<InputConfigRange>, AudioError> supported_input_configs() override {
      return real_->supported_input_configs();
    }
    Result<StreamConfig, AudioError> default_input_config() override { return real_->default_input_config(); }
    Result<std::unique_ptr<AudioInputStream>, AudioError> build_input_stream(const StreamConfig& config,
                                                                             InputDataCallback data,
                                                                             StreamErrorCallback error) override {
      auto wrapped = std::visit(
          [&](auto f) -> InputDataCallback {
            using Fn = decltype(f);
            return Fn([f = std::move(f), &first = first_](auto block) {
              int64_t none = 0;
              first.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
              f(block);
            });
          },
          std::move(data));
      return real_->build_input_stream(config, std::move(wrapped), std::move(error));
    }

   private:
    std::unique_ptr<AudioInputDevice> real_;
    std::atomic<int64_t>& first_;
  };
  std::shared_ptr<AudioInput> real_;
};

// Key -> first block, and the stop's duration, of one recording of ~300 ms.
bool record_once(MicrophoneRecorder& recorder, FirstBlock& audio, double& first_block, double& stop) {
  audio.first_ns = 0;
  auto pressed = Clock::now();
  if (!recorder.start().ok()) return false;
  while (audio.first_ns.load() == 0) {
    if (Clock::now() - pressed > 5s) return false;
    std::this_thread::sleep_for(100us);
  }
  first_block = ms(Clock::duration(audio.first_ns.load()) - pressed.time_since_epoch());
  std::this_thread::sleep_for(300ms);
  auto released = Clock::now();
  if (!recorder.stop().ok()) return false;
  stop = ms(Clock::now() - released);
  return true;
}

// parecord started afresh: process start -> first byte of audio.
double parecord_once() {
  int out[2];
  if (pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const char* argv[] = {"parecord", "--raw", "--rate=16000", "--channels=1", "--format=s16le", nullptr};
  pid_t pid = -1;
  auto started = Clock::now();
  int rc = posix_spawnp(&pid, "parecord", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  double took = -1;
  if (rc == 0) {
    pollfd p{out[0], POLLIN, 0};
    char byte;
    if (poll(&p, 1, 5000) == 1 && read(out[0], &byte, 1) == 1) took = ms(Clock::now() - started);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  close(out[0]);
  return took;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 20;
  test::PrivatePulse pulse;
  std::vector<double> first, later, stops, peer;
  for (int run = 0; run < runs; ++run) {
    // As at the program's start: the layer and the recorder are made, and
    // the first press comes a moment later.
    auto audio = std::make_shared<FirstBlock>(platform::create_audio_input());
    MicrophoneRecorder recorder(audio, [](float) {});
    std::this_thread::sleep_for(1s);
    double f = 0, s = 0;
    if (!record_once(recorder, *audio, f, s)) {
      std::fprintf(stderr, "a recording failed\n");
      return 1;
    }
    first.push_back(f);
    stops.push_back(s);
    std::this_thread::sleep_for(200ms);
    if (!record_once(recorder, *audio, f, s)) {
      std::fprintf(stderr, "a recording failed\n");
      return 1;
    }
    later.push_back(f);
    stops.push_back(s);
    peer.push_back(parecord_once());
  }
  std::printf("key -> first audio block, first press after start (ms): median %.1f over %d\n", median(first), runs);
  std::printf("key -> first audio block, later presses (ms): median %.1f over %d\n", median(later), runs);
  std::printf("parecord, start -> first audio byte (ms): median %.1f over %d\n", median(peer), runs);
  std::printf("release: recorder stop keeps the caller (ms): median %.1f over %d\n", median(stops), 2 * runs);
  return 0;
}
