#pragma once
// An audio layer for the capture tests: one default device whose answers the
// test sets, streams whose blocks the test delivers, and a gate that holds
// the device lookup to make a slow layer.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/audio_input.h"

namespace tavik::test {

class FakeAudio : public AudioInput, public std::enable_shared_from_this<FakeAudio> {
 public:
  // What the device answers; set before a recording starts.
  bool has_device = true;
  Result<std::vector<InputConfigRange>, AudioError> ranges = std::vector<InputConfigRange>{};
  Result<StreamConfig, AudioError> default_config = StreamConfig{2, 48000, SampleFormat::F32};
  std::optional<AudioError> build_error;
  std::optional<AudioError> play_error;

  // While held, default_input_device() waits.
  void hold_lookup() {
    std::lock_guard lock(mu_);
    held_ = true;
  }
  void release_lookup() {
    {
      std::lock_guard lock(mu_);
      held_ = false;
    }
    cv_.notify_all();
  }

  // Calls the live stream's data callback with one block, as the capture
  // thread would; false when no stream is live or it is of another format.
  template <class T>
  bool deliver(const std::vector<T>& block) {
    std::lock_guard lock(mu_);
    if (!live_) return false;
    auto* f = std::get_if<std::function<void(std::span<const T>)>>(&data_);
    if (!f) return false;
    (*f)(std::span<const T>(block));
    return true;
  }
  void report_error(const AudioError& e) {
    std::lock_guard lock(mu_);
    if (live_ && error_) error_(e);
  }

  std::optional<StreamConfig> built_config() {
    std::lock_guard lock(mu_);
    return built_;
  }
  int lookups() {
    std::lock_guard lock(mu_);
    return lookups_;
  }
  int streams_destroyed() {
    std::lock_guard lock(mu_);
    return destroyed_;
  }
  bool stream_live() {
    std::lock_guard lock(mu_);
    return live_;
  }

  // Waits (up to a generous bound) until the condition holds.
  bool wait_until(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  std::unique_ptr<AudioInputDevice> default_input_device() override;

 private:
  class Device;
  class Stream;
  friend class Device;
  friend class Stream;

  std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false;
  int lookups_ = 0;
  int destroyed_ = 0;
  bool live_ = false;
  std::optional<StreamConfig> built_;
  InputDataCallback data_;
  StreamErrorCallback error_;
};

class FakeAudio::Stream : public AudioInputStream {
 public:
  explicit Stream(std::shared_ptr<FakeAudio> owner) : owner_(std::move(owner)) {}
  ~Stream() override {
    std::lock_guard lock(owner_->mu_);
    owner_->live_ = false;
    owner_->data_ = {};
    owner_->error_ = {};
    ++owner_->destroyed_;
  }
  Result<void, AudioError> play() override {
    if (owner_->play_error) return Err(*owner_->play_error);
    std::lock_guard lock(owner_->mu_);
    owner_->live_ = true;
    return {};
  }

 private:
  std::shared_ptr<FakeAudio> owner_;
};

class FakeAudio::Device : public AudioInputDevice {
 public:
  explicit Device(std::shared_ptr<FakeAudio> owner) : owner_(std::move(owner)) {}
  Result<std::vector<InputConfigRange>, AudioError> supported_input_configs() override { return owner_->ranges; }
  Result<StreamConfig, AudioError> default_input_config() override { return owner_->default_config; }
  Result<std::unique_ptr<AudioInputStream>, AudioError> build_input_stream(const StreamConfig& config,
                                                                           InputDataCallback data,
                                                                           StreamErrorCallback error) override {
    if (owner_->build_error) return Err(*owner_->build_error);
    std::lock_guard lock(owner_->mu_);
    owner_->built_ = config;
    owner_->data_ = std::move(data);
    owner_->error_ = std::move(error);
    return std::unique_ptr<AudioInputStream>(std::make_unique<Stream>(owner_));
  }

 private:
  std::shared_ptr<FakeAudio> owner_;
};

inline std::unique_ptr<AudioInputDevice> FakeAudio::default_input_device() {
  {
    std::unique_lock lock(mu_);
    ++lookups_;
    cv_.wait(lock, [&] { return !held_; });
  }
  if (!has_device) return nullptr;
  return std::make_unique<Device>(shared_from_this());
}

}  // namespace tavik::test
