// The WASAPI layer against Wine's audio driver and the runner's PulseAudio,
// whose default source "mic" (16 kHz mono) hears what is played into "feed".

#include <windows.h>

#include <mmdeviceapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio_hresult.h"
#include "platform/windows/facilities.h"
#include "platform/windows/hresult_text.h"
#include "platform/windows/wasapi_error.h"
#include "support/eventually.h"
#include "unix_program.h"

namespace tavik {
namespace {

using namespace std::chrono_literals;
using K = AudioError::Kind;

// A sentence spoken into the microphone, about two seconds long.
bool speak_into_microphone() {
  platform::HandleOwned process;
  return test::start_unix(
      "/bin/sh -c \"PATH=/usr/bin:/bin; f=$(mktemp --suffix=.wav) && "
      "espeak-ng -w $f 'Hold the key, speak, and let go of it.' && paplay --device=feed $f; rm -f $f\"",
      process);
}

std::wstring current_thread_description() {
  using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  static const auto get = reinterpret_cast<GetDescription>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  if (!get) return L"?";
  PWSTR text = nullptr;
  if (FAILED(get(GetCurrentThread(), &text)) || !text) return {};
  std::wstring name(text);
  LocalFree(text);
  return name;
}

// What one stream delivered, as floats in [-1, 1].
struct Heard {
  std::atomic<int> blocks{0};
  std::atomic<long> samples{0};
  std::atomic<float> peak{0};
  std::atomic<bool> named{true};  // every block on "tavik-capture"

  void add(float v) {
    v = std::fabs(v);
    float p = peak.load();
    while (v > p && !peak.compare_exchange_weak(p, v)) {
    }
  }
  void block(size_t count) {
    if (blocks.fetch_add(1) == 0 || blocks.load() % 50 == 0)
      if (current_thread_description() != L"tavik-capture") named = false;
    samples += static_cast<long>(count);
  }
};

InputDataCallback collector(SampleFormat format, Heard& heard) {
  switch (format) {
    case SampleFormat::I16:
      return std::function<void(std::span<const int16_t>)>([&heard](std::span<const int16_t> b) {
        heard.block(b.size());
        for (auto x : b) heard.add(x / 32768.0f);
      });
    case SampleFormat::I32:
      return std::function<void(std::span<const int32_t>)>([&heard](std::span<const int32_t> b) {
        heard.block(b.size());
        for (auto x : b) heard.add(static_cast<float>(x) / 2147483648.0f);
      });
    case SampleFormat::U8:
      return std::function<void(std::span<const uint8_t>)>([&heard](std::span<const uint8_t> b) {
        heard.block(b.size());
        for (auto x : b) heard.add((x - 128) / 128.0f);
      });
    case SampleFormat::F64:
      return std::function<void(std::span<const double>)>([&heard](std::span<const double> b) {
        heard.block(b.size());
        for (auto x : b) heard.add(static_cast<float>(x));
      });
    default:
      return std::function<void(std::span<const float>)>([&heard](std::span<const float> b) {
        heard.block(b.size());
        for (auto x : b) heard.add(x);
      });
  }
}

std::unique_ptr<AudioInputDevice> default_device() {
  static auto input = platform::create_wasapi_input();
  return input->default_input_device();
}

TEST(WasapiInput, DefaultEndpointOffersItsMixFormatFirst) {
  auto device = default_device();
  ASSERT_TRUE(device);
  auto config = device->default_input_config();
  ASSERT_TRUE(config) << config.error().describe();
  // The runner's microphone is 16 kHz mono; Wine mixes in 32-bit float.
  EXPECT_EQ(config->channels, 1);
  EXPECT_EQ(config->sample_rate, 16000u);
  EXPECT_EQ(config->format, SampleFormat::F32);
  auto ranges = device->supported_input_configs();
  ASSERT_TRUE(ranges) << ranges.error().describe();
  ASSERT_FALSE(ranges->empty());
  EXPECT_EQ(ranges->front().channels, 1);
  EXPECT_EQ(ranges->front().min_rate, 16000u);
  EXPECT_EQ(ranges->front().max_rate, 16000u);
  EXPECT_EQ(ranges->front().format, SampleFormat::F32);
}

// Streams in the mix format and in converted ones, all open at once, hear one
// spoken sentence; none delivers after it is destroyed.
TEST(WasapiInput, CapturesSpeechInEveryFormatItDelivers) {
  const StreamConfig configs[] = {
      {1, 16000, SampleFormat::F32}, {1, 16000, SampleFormat::I16}, {1, 16000, SampleFormat::I32},
      {1, 16000, SampleFormat::U8},  {2, 48000, SampleFormat::F32}, {1, 44100, SampleFormat::I16},
  };
  constexpr size_t n = std::size(configs);
  std::vector<std::unique_ptr<Heard>> heard;
  std::vector<std::unique_ptr<AudioInputStream>> streams;
  std::mutex errors_lock;
  std::vector<std::string> errors;
  for (const auto& c : configs) {
    SCOPED_TRACE(testing::Message() << sample_format_name(c.format) << " " << c.channels << " ch " << c.sample_rate);
    auto device = default_device();
    ASSERT_TRUE(device);
    heard.push_back(std::make_unique<Heard>());
    auto stream = device->build_input_stream(c, collector(c.format, *heard.back()), [&](const AudioError& e) {
      std::lock_guard lock(errors_lock);
      errors.push_back(e.describe());
    });
    ASSERT_TRUE(stream) << stream.error().describe();
    auto played = (*stream)->play();
    ASSERT_TRUE(played) << played.error().describe();
    streams.push_back(std::move(*stream));
  }
  ASSERT_TRUE(speak_into_microphone());
  auto all_heard = [&] { return std::ranges::all_of(heard, [](const auto& h) { return h->peak.load() > 0.1f; }); };
  EXPECT_TRUE(test::eventually(all_heard, 30s, 20ms));
  for (size_t i = 0; i < n; ++i) {
    SCOPED_TRACE(testing::Message() << sample_format_name(configs[i].format) << " " << configs[i].channels << " ch "
                                    << configs[i].sample_rate);
    EXPECT_GT(heard[i]->peak.load(), 0.1f);
    EXPECT_LE(heard[i]->peak.load(), 1.0f);
    EXPECT_TRUE(heard[i]->named.load());
    // A whole number of frames per block, so the channels never slip.
    EXPECT_EQ(heard[i]->samples.load() % configs[i].channels, 0);
  }
  {
    std::lock_guard lock(errors_lock);
    EXPECT_TRUE(errors.empty()) << errors.front();
  }
  // Each delivers at its own rate and width: two seconds' worth of frames
  // take it as long as they take the stream in the mix format. Timed from
  // one moment for all, each until it has delivered them, whatever the
  // machine's load does to all of them.
  const auto from = std::chrono::steady_clock::now();
  std::vector<long> at_start(n);
  for (size_t i = 0; i < n; ++i) at_start[i] = heard[i]->samples.load();
  std::vector<double> took(n, 0.0);
  EXPECT_TRUE(test::eventually(
      [&] {
        const std::chrono::duration<double> since = std::chrono::steady_clock::now() - from;
        bool all = true;
        for (size_t i = 0; i < n; ++i) {
          const long worth = 2L * configs[i].sample_rate * configs[i].channels;
          if (took[i] == 0.0 && heard[i]->samples.load() - at_start[i] >= worth) took[i] = since.count();
          all = all && took[i] > 0.0;
        }
        return all;
      },
      60s, 5ms));
  for (size_t i = 1; i < n; ++i)
    EXPECT_NEAR(took[i] / took[0], 1.0, 0.25)
        << sample_format_name(configs[i].format) << " " << configs[i].channels << " ch " << configs[i].sample_rate
        << " took " << took[i] << " s; the mix stream " << took[0] << " s";

  streams.clear();
  std::vector<int> after;
  for (auto& h : heard) after.push_back(h->blocks.load());
  std::this_thread::sleep_for(100ms);
  for (size_t i = 0; i < n; ++i)
    EXPECT_EQ(heard[i]->blocks.load(), after[i]) << "a block after the stream was destroyed";
}

TEST(WasapiInput, RefusesWhatItCannotDeliver) {
  auto device = default_device();
  ASSERT_TRUE(device);
  struct Case {
    const char* what;
    StreamConfig config;
    SampleFormat callback;
    K kind;
  } cases[] = {
      {"unsigned 16-bit has no wave form", {1, 16000, SampleFormat::U16}, SampleFormat::U16, K::ConfigNotSupported},
      {"24-bit samples have no callback", {1, 16000, SampleFormat::I24}, SampleFormat::F32, K::ConfigNotSupported},
      {"a callback of another format", {1, 16000, SampleFormat::F32}, SampleFormat::I16, K::InvalidArgument},
      {"no channels", {0, 16000, SampleFormat::F32}, SampleFormat::F32, K::InvalidArgument},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Heard heard;
    InputDataCallback data = c.callback == SampleFormat::U16
                                 ? InputDataCallback(std::function<void(std::span<const uint16_t>)>([](auto) {}))
                                 : collector(c.callback, heard);
    auto stream = device->build_input_stream(c.config, std::move(data), [](const AudioError&) {});
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error().kind, c.kind);
  }
}

// The way a recording ends right after it starts, and one that never played.
TEST(WasapiInput, StreamsCloseAtOnceWhenDestroyed) {
  for (int i = 0; i < 10; ++i) {
    auto device = default_device();
    ASSERT_TRUE(device);
    Heard heard;
    auto stream = device->build_input_stream({1, 16000, SampleFormat::F32}, collector(SampleFormat::F32, heard),
                                             [](const AudioError&) {});
    ASSERT_TRUE(stream) << stream.error().describe();
    if (i % 2 == 0) {
      ASSERT_TRUE((*stream)->play());
    }
    auto began = std::chrono::steady_clock::now();
    stream->reset();
    EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
    const int blocks = heard.blocks.load();
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(heard.blocks.load(), blocks);
  }
}

TEST(WasapiErrors, ShowTheStepTheSystemTextAndTheSignedCode) {
  const AudioError denied = platform::audio_error_of(E_ACCESSDENIED, "Failed to get audio client");
  EXPECT_EQ(denied.kind, K::PermissionDenied);
  EXPECT_EQ(denied.describe().rfind("Failed to get audio client: ", 0), 0u) << denied.describe();
  EXPECT_NE(denied.describe().find("(os error -2147024891)"), std::string::npos) << denied.describe();
  // The audio client's own codes have no system text; the code still shows.
  const AudioError gone = platform::audio_error_of(AUDCLNT_E_DEVICE_INVALIDATED, "Failed to read captured audio");
  EXPECT_EQ(gone.kind, K::DeviceNotAvailable);
  EXPECT_EQ(gone.describe(), "Failed to read captured audio: HRESULT 0x88890004 (os error -2004287484)");
}

// With no sound server Wine's driver finds no capture endpoint at all: no
// device, quickly. Run in a child started from the Unix side, so that Wine's
// sound driver in it gets a server address that leads nowhere; the child's
// exit code comes back through a file.
TEST(WasapiInput, NoDeviceWithoutASoundServer) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = tmp && *tmp == '/' ? tmp : "/tmp";
  const std::string result = dir + "/wasapi-no-server-" + std::to_string(GetCurrentProcessId());
  std::remove(("Z:" + result).c_str());
  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  char self_unix[MAX_PATH * 3];
  ASSERT_GT(WideCharToMultiByte(CP_UTF8, 0, self, -1, self_unix, sizeof self_unix, nullptr, nullptr), 0);
  // Z:\path\to\exe is /path/to/exe on the Unix side.
  std::string exe = self_unix + 2;
  std::ranges::replace(exe, '\\', '/');
  const std::string script =
      "TAVIK_NO_SOUND_SERVER=1 PULSE_SERVER=unix:/nonexistent/tavik/native /usr/lib/wine/wine64 '" + exe +
      "' --gtest_also_run_disabled_tests --gtest_filter=WasapiNoServer.DISABLED_DefaultDeviceIsNone"
      " >/dev/null 2>&1; echo $? >'" +
      result + ".part' && mv '" + result + ".part' '" + result + "'";
  platform::HandleOwned child;
  ASSERT_TRUE(test::start_unix("/bin/sh -c \"" + script + "\"", child));
  std::string code;
  const bool ended = test::eventually(
      [&] {
        std::ifstream in("Z:" + result);
        return in && std::getline(in, code);
      },
      60s, 50ms);
  std::remove(("Z:" + result).c_str());
  ASSERT_TRUE(ended) << "the device lookup hung without a sound server";
  EXPECT_EQ(code, "0");
}

TEST(WasapiNoServer, DISABLED_DefaultDeviceIsNone) {
  ASSERT_TRUE(std::getenv("TAVIK_NO_SOUND_SERVER"));
  auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(platform::create_wasapi_input()->default_input_device(), nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
}

}  // namespace
}  // namespace tavik
