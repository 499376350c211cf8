#include "support/private_pulse.h"

#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tavik::test {
namespace {

using namespace std::chrono_literals;

// Runs a helper to its end; its exit code, or nothing when it had to be stopped.
std::optional<int> run(std::vector<std::string> argv, std::chrono::milliseconds limit) {
  ChildProcess p(std::move(argv));
  auto code = p.wait(limit);
  if (!code) p.stop();
  return code;
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A device scan makes ALSA load every plugin it is configured with and unload
// them again; some (a52, through libavcodec, brings in ~100 libraries) keep
// allocations of their constructors in their own globals, which then look
// like leaks to LeakSanitizer. Loaded once for the whole run and never
// unloaded, those stay reachable.
void pin_alsa_plugins() {
  static std::once_flag once;
  std::call_once(once, [] {
    void* sym = dlsym(RTLD_DEFAULT, "snd_pcm_open");
    Dl_info info{};
    if (!sym || !dladdr(sym, &info) || !info.dli_fname) return;
    auto dir = std::filesystem::path(info.dli_fname).parent_path() / "alsa-lib";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
      if (entry.path().filename().string().rfind("libasound_module_", 0) == 0)
        dlopen(entry.path().c_str(), RTLD_NOW | RTLD_NODELETE);
    }
  });
}

// The remap module's arguments for a microphone of that format: PulseAudio's
// usual channel positions for each count.
std::string mic_arguments(MicFormat mic) {
  std::string map;
  switch (mic.channels) {
    case 1: map = "mono"; break;
    case 2: map = "front-left,front-right"; break;
    case 4: map = "front-left,front-right,rear-left,rear-right"; break;
    case 6: map = "front-left,front-right,front-center,lfe,rear-left,rear-right"; break;
    case 8: map = "front-left,front-right,front-center,lfe,rear-left,rear-right,side-left,side-right"; break;
    default: throw std::invalid_argument("no channel map for " + std::to_string(mic.channels) + " channels");
  }
  std::string args = "channels=" + std::to_string(mic.channels) + " channel_map=" + map;
  if (mic.rate) args += " rate=" + std::to_string(mic.rate);
  return args;
}

}  // namespace

PrivatePulse::PrivatePulse(MicFormat mic, bool running) {
  pin_alsa_plugins();
  auto home = dir_ / "home";
  auto runtime = dir_ / "run";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  auto socket = runtime / "native";
  // Without shared memory: when the server goes away while the ALSA plugin
  // still holds a block of it, libpulse's main loop waits for that block
  // under the lock the plugin needs to give it back, and capture hangs.
  write_file(dir_ / "client.conf", "autospawn = no\nenable-shm = no\n");
  write_file(dir_ / "server.pa",
             "load-module module-native-protocol-unix auth-anonymous=1 socket=" + socket.string() +
                 "\n"
                 "load-module module-null-sink sink_name=speaker\n"
                 // A live source looped into the sink keeps its monitor flowing;
                 // an idle monitor stalls new captures.
                 "load-module module-null-source source_name=quiet\n"
                 "load-module module-loopback source=quiet sink=speaker latency_msec=20 source_dont_move=true "
                 "sink_dont_move=true\n"
                 "load-module module-remap-source source_name=mic master=speaker.monitor " +
                 mic_arguments(mic) +
                 "\n"
                 "set-default-sink speaker\n"
                 "set-default-source mic\n");
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  setenv("PULSE_SERVER", ("unix:" + socket.string()).c_str(), 1);
  setenv("PULSE_CLIENTCONFIG", (dir_ / "client.conf").c_str(), 1);
  if (running) start();
}

void PrivatePulse::start() {
  if (server_) return;
  server_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"pulseaudio", "-n", "-F", (dir_ / "server.pa").string(), "--daemonize=no",
                               "--exit-idle-time=-1", "--use-pid-file=no", "--disallow-exit"});
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (run({"pactl", "info"}, 5s) != 0) {
    if (!server_->running() || std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("the private PulseAudio did not start");
    std::this_thread::sleep_for(50ms);
  }
  // The first capture from a new server waits about 2 s; take it here.
  run({"sh", "-c", "parec --raw --format=s16le --channels=1 --rate=16000 -d mic | head -c 3200 > /dev/null"}, 20s);
}

PrivatePulse::~PrivatePulse() { kill(); }

void PrivatePulse::play_wav(const std::filesystem::path& wav) {
  if (run({"paplay", wav.string()}, 120s) != 0) throw std::runtime_error("paplay failed for " + wav.string());
}

void PrivatePulse::pause() {
  if (!server_ || paused_) return;
  ::kill(server_->pid(), SIGSTOP);
  paused_ = true;
}

void PrivatePulse::resume() {
  if (!server_ || !paused_) return;
  ::kill(server_->pid(), SIGCONT);
  paused_ = false;
}

void PrivatePulse::kill() {
  resume();
  if (server_) server_->stop();
  server_.reset();
}

double make_speech_wav(const std::filesystem::path& wav, const std::string& sentence, const std::string& voice) {
  std::vector<std::string> argv{"espeak-ng", "-w", wav.string()};
  if (!voice.empty()) argv.insert(argv.end(), {"-v", voice});
  argv.push_back(sentence);
  if (run(argv, 60s) != 0) throw std::runtime_error("espeak-ng failed");
  // A canonical 44-byte header: the data size at 40, the byte rate at 28.
  std::ifstream in(wav, std::ios::binary);
  unsigned char header[44];
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) throw std::runtime_error("short WAV file");
  auto u32 = [&](int at) {
    return static_cast<uint32_t>(header[at]) | static_cast<uint32_t>(header[at + 1]) << 8 |
           static_cast<uint32_t>(header[at + 2]) << 16 | static_cast<uint32_t>(header[at + 3]) << 24;
  };
  return static_cast<double>(u32(40)) / static_cast<double>(u32(28));
}

}  // namespace tavik::test
