#include "platform/linux/pulse_input.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/log.h"
#include "platform/linux/log_targets.h"
#include "platform/linux/owners.h"

namespace tavik {
namespace {

using platform::kAudioLog;
using Clock = std::chrono::steady_clock;

// A stream close that the server takes longer than this to acknowledge is
// worth a warning, and the connection is made afresh for the next recording.
constexpr std::chrono::seconds kSlowClose{2};
// The longest any call waits for the server; a stalled one answers nothing.
constexpr std::chrono::seconds kServerWait{5};
// The server hands captured audio over in blocks of this length: the first
// block of a recording soon after the press, the rest long enough that a held
// key costs a hundred wake-ups a second, and short enough that the release
// leaves little in the server.
constexpr pa_usec_t kFirstBlock = 2 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kBlock = 10 * PA_USEC_PER_MSEC;

pa_buffer_attr record_buffer(pa_usec_t block, const pa_sample_spec* spec) {
  pa_buffer_attr attr{};
  attr.maxlength = attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(block, spec));
  return attr;
}

AudioError audio_error(int err) {
  using K = AudioError::Kind;
  K kind = K::BackendError;
  switch (err) {
    case PA_ERR_ACCESS: kind = K::PermissionDenied; break;
    case PA_ERR_CONNECTIONREFUSED:
    case PA_ERR_CONNECTIONTERMINATED:
    case PA_ERR_INVALIDSERVER: kind = K::HostNotAvailable; break;
    case PA_ERR_NOENTITY:
    case PA_ERR_KILLED: kind = K::DeviceNotAvailable; break;
    case PA_ERR_INVALID: kind = K::InvalidArgument; break;
    case PA_ERR_NOTSUPPORTED: kind = K::ConfigNotSupported; break;
    case PA_ERR_TOOLARGE: kind = K::ResourceLimit; break;
    default: break;
  }
  return AudioError{kind, std::string(pa_strerror(err))};
}

AudioError no_answer() {
  return AudioError{AudioError::Kind::BackendError, std::string("the sound server did not answer")};
}

std::optional<pa_sample_format_t> pulse_format(SampleFormat f) {
  switch (f) {
    case SampleFormat::I16: return PA_SAMPLE_S16NE;
    case SampleFormat::I32: return PA_SAMPLE_S32NE;
    case SampleFormat::U8: return PA_SAMPLE_U8;
    case SampleFormat::F32: return PA_SAMPLE_FLOAT32NE;
    default: return std::nullopt;  // I24, U16, F64 and the rest have no callback form here
  }
}

bool callback_matches(SampleFormat f, const InputDataCallback& data) {
  switch (f) {
    case SampleFormat::I16: return data.index() == 0;
    case SampleFormat::I32: return data.index() == 1;
    case SampleFormat::U8: return data.index() == 2;
    case SampleFormat::F32: return data.index() == 4;
    default: return false;
  }
}

// The default source as a press needs it.
struct Source {
  int connection = 0;  // the connection it was looked up on
  uint8_t channels = 0;
  uint32_t rate = 0;
};

// One record stream and what its callbacks reach. Touched only under the
// main loop's lock; kept by the owner from the press until the server has
// let go of it, so that a late callback never finds it gone.
struct StreamContext {
  int connection = 0;
  platform::PulseStreamRef stream;
  InputDataCallback data;
  StreamErrorCallback error;
  size_t sample_bytes = 1;
  bool ready = false;    // the server opened it
  bool widened = false;  // past the first block: the longer blocks are asked for
  bool cut_off = false;  // its owner let go: no callback reaches the program
  Clock::time_point closing_since{};
};

template <class T>
void deliver(StreamContext& ctx, const void* bytes, size_t count) {
  if (auto* f = std::get_if<std::function<void(std::span<const T>)>>(&ctx.data); f && *f)
    (*f)(std::span<const T>(static_cast<const T*>(bytes), count));
}

// Holds the main loop's lock; a callback of the loop holds it already.
class LoopLock {
 public:
  explicit LoopLock(pa_threaded_mainloop* loop) : loop_(pa_threaded_mainloop_in_thread(loop) ? nullptr : loop) {
    if (loop_) pa_threaded_mainloop_lock(loop_);
  }
  ~LoopLock() {
    if (loop_) pa_threaded_mainloop_unlock(loop_);
  }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

// The main loop, the connection and every stream of the layer. Kept by the
// layer, its devices and its streams; the last one to go ends the loop.
class Pulse {
 public:
  Pulse() {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return;
    pa_threaded_mainloop_set_name(loop_, "tavik-audio");
    if (pa_threaded_mainloop_start(loop_) < 0) {
      pa_threaded_mainloop_free(loop_);
      loop_ = nullptr;
      return;
    }
    LoopLock lock(loop_);
    connect();
  }

  ~Pulse() {
    if (!loop_) return;
    {
      // Nobody holds a device or a stream any more; what is left is closing.
      LoopLock lock(loop_);
      for (auto& s : streams_) detach(*s);
      streams_.clear();
      drop_connection();
      for (auto& old : old_) pa_context_disconnect(old.context.get());
      old_.clear();
    }
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
  }
  Pulse(const Pulse&) = delete;
  Pulse& operator=(const Pulse&) = delete;

  // The default source for the next recording, connecting first when the
  // connection failed or went stale; when a kept connection knows no default
  // source, it is made afresh once (a server may have come up since).
  std::optional<Source> lookup() {
    if (!loop_) return std::nullopt;
    for (int attempt = 0; attempt < 2; ++attempt) {
      bool fresh = false;
      {
        LoopLock lock(loop_);
        fresh = attempt > 0 || needs_connection();
        if (fresh) connect();
      }
      bool settled = wait([&] { return failed() || (ready() && look_ != Look::Pending); });
      LoopLock lock(loop_);
      if (!settled) stale_ = true;  // a stalled server: start over next time
      if (ready() && look_ == Look::Found) return source_;
      if (fresh || !settled) return std::nullopt;
    }
    return std::nullopt;
  }

  // A record stream on the connection the source came from, not yet opened.
  Result<std::shared_ptr<StreamContext>, AudioError> make_stream(const Source& source, const StreamConfig& config,
                                                                 pa_sample_format_t format, InputDataCallback data,
                                                                 StreamErrorCallback error) {
    if (!loop_) return Err(AudioError{AudioError::Kind::HostNotAvailable, std::nullopt});
    pa_sample_spec spec{format, config.sample_rate, static_cast<uint8_t>(config.channels)};
    if (config.channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec))
      return Err(AudioError{AudioError::Kind::ConfigNotSupported, std::nullopt});
    LoopLock lock(loop_);
    if (source.connection != connection_ || !ready())
      return Err(AudioError{AudioError::Kind::DeviceNotAvailable, std::nullopt});
    auto ctx = std::make_shared<StreamContext>();
    ctx->connection = connection_;
    ctx->stream.reset(pa_stream_new(context_.get(), "Dictation", &spec, nullptr));
    if (!ctx->stream) return Err(audio_error(pa_context_errno(context_.get())));
    ctx->data = std::move(data);
    ctx->error = std::move(error);
    ctx->sample_bytes = pa_sample_size(&spec);
    pa_stream_set_state_callback(ctx->stream.get(), on_stream_state, this);
    pa_stream_set_read_callback(ctx->stream.get(), on_read, ctx.get());
    streams_.push_back(ctx);
    return ctx;
  }

  // Opens the stream on the server's default source and waits until audio
  // can flow.
  Result<void, AudioError> start(StreamContext& ctx) {
    {
      LoopLock lock(loop_);
      if (ctx.cut_off) return Err(AudioError{AudioError::Kind::InvalidArgument, std::nullopt});
      pa_buffer_attr attr = record_buffer(kFirstBlock, pa_stream_get_sample_spec(ctx.stream.get()));
      if (pa_stream_connect_record(ctx.stream.get(), nullptr, &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
        stale_ = true;
        return Err(audio_error(pa_context_errno(pa_stream_get_context(ctx.stream.get()))));
      }
    }
    pa_stream* stream = ctx.stream.get();
    bool settled = wait([&] { return pa_stream_get_state(stream) != PA_STREAM_CREATING; });
    LoopLock lock(loop_);
    if (pa_stream_get_state(stream) == PA_STREAM_READY) return {};
    stale_ = true;
    if (!settled) return Err(no_answer());
    return Err(audio_error(pa_context_errno(pa_stream_get_context(stream))));
  }

  // Cuts the stream's callbacks off and asks the server to close it; the
  // answer is awaited on the loop. A stream the server is still opening is
  // closed as soon as it opens, so that no capture outlives its recording.
  void close(const std::shared_ptr<StreamContext>& ctx) {
    LoopLock lock(loop_);
    ctx->cut_off = true;
    ctx->closing_since = Clock::now();
    pa_stream_state_t state = pa_stream_get_state(ctx->stream.get());
    if (state == PA_STREAM_CREATING) return;                                       // on_stream_state closes it
    if (state == PA_STREAM_READY && pa_stream_disconnect(ctx->stream.get()) == 0) return;  // and lets go of it
    forget(ctx.get());
  }

 private:
  enum class Look { Pending, Found, Missing };

  // Every wait ends when done() holds (checked under the loop's lock) or the
  // server took too long; the loop's callbacks wake it.
  template <class F>
  bool wait(F done) {
    if (pa_threaded_mainloop_in_thread(loop_)) return done();  // nothing could change meanwhile
    auto deadline = Clock::now() + kServerWait;
    for (;;) {
      uint64_t seen;
      {
        std::lock_guard guard(wake_mu_);
        seen = wakes_;
      }
      {
        LoopLock lock(loop_);
        if (done()) return true;
      }
      std::unique_lock guard(wake_mu_);
      if (!wake_cv_.wait_until(guard, deadline, [&] { return wakes_ != seen; })) return false;
    }
  }

  void wake() {
    {
      std::lock_guard guard(wake_mu_);
      ++wakes_;
    }
    wake_cv_.notify_all();
  }

  bool ready() const { return context_ && pa_context_get_state(context_.get()) == PA_CONTEXT_READY; }
  bool failed() const {
    if (!context_) return true;
    auto state = pa_context_get_state(context_.get());
    return state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
  }
  bool needs_connection() const { return stale_ || failed(); }

  // Under the lock. A new connection, the old one let go.
  void connect() {
    drop_connection();
    ++connection_;
    stale_ = false;
    look_ = Look::Pending;
    context_.reset(pa_context_new(pa_threaded_mainloop_get_api(loop_), "Tavik"));
    if (!context_) return;
    pa_context_set_state_callback(context_.get(), on_context_state, this);
    pa_context_set_subscribe_callback(context_.get(), on_server_event, this);
    // Never start a sound server of our own: no server means no microphone.
    pa_context_connect(context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
  }

  // Under the lock. A connection that still carries a stream stays up until
  // the last of its streams is gone.
  void drop_connection() {
    if (!context_) return;
    pa_context_set_state_callback(context_.get(), nullptr, nullptr);
    pa_context_set_subscribe_callback(context_.get(), nullptr, nullptr);
    old_.push_back({connection_, std::move(context_)});
    end_unused_connections();
  }

  void end_unused_connections() {
    std::erase_if(old_, [&](const OldConnection& old) {
      bool carries = std::any_of(streams_.begin(), streams_.end(),
                                 [&](const auto& s) { return s->connection == old.number; });
      if (!carries) pa_context_disconnect(old.context.get());
      return !carries;
    });
  }

  // Under the lock: what the server calls its default source, then its format.
  void look_up_source() {
    platform::PulseOperationRef op(pa_context_get_server_info(context_.get(), on_server_info, this));
    if (!op) settle(Look::Missing);
  }

  void settle(Look look) {
    look_ = look;
    wake();
  }

  static void detach(StreamContext& ctx) {
    pa_stream_set_state_callback(ctx.stream.get(), nullptr, nullptr);
    pa_stream_set_read_callback(ctx.stream.get(), nullptr, nullptr);
  }

  // Under the lock; the last act on ctx, which may go with it.
  void forget(StreamContext* ctx) {
    detach(*ctx);
    std::erase_if(streams_, [&](const auto& s) { return s.get() == ctx; });
    // Later on the loop: this may run inside a callback of that connection.
    if (!old_.empty())
      pa_mainloop_api_once(
          pa_threaded_mainloop_get_api(loop_), [](pa_mainloop_api*, void* self) {
            static_cast<Pulse*>(self)->end_unused_connections();
          },
          this);
  }

  static void on_context_state(pa_context* c, void* user) {
    auto& self = *static_cast<Pulse*>(user);
    switch (pa_context_get_state(c)) {
      case PA_CONTEXT_READY: {
        // A change of the default source (or of the server's idea of it) is
        // looked up again before the next press needs it.
        platform::PulseOperationRef op(pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr));
        self.look_up_source();
        break;
      }
      case PA_CONTEXT_FAILED:
      case PA_CONTEXT_TERMINATED: self.wake(); break;
      default: break;
    }
  }

  static void on_server_event(pa_context* c, pa_subscription_event_type_t, uint32_t, void* user) {
    auto& self = *static_cast<Pulse*>(user);
    if (c != self.context_.get()) return;
    if (self.look_ == Look::Missing) self.look_ = Look::Pending;
    self.look_up_source();
  }

  // Answers on a connection let go meanwhile are ignored.
  static void on_server_info(pa_context* c, const pa_server_info* info, void* user) {
    auto& self = *static_cast<Pulse*>(user);
    if (c != self.context_.get()) return;
    if (!info || !info->default_source_name || !*info->default_source_name) return self.settle(Look::Missing);
    platform::PulseOperationRef op(
        pa_context_get_source_info_by_name(c, info->default_source_name, on_source_info, user));
    if (!op) self.settle(Look::Missing);
  }

  static void on_source_info(pa_context* c, const pa_source_info* info, int eol, void* user) {
    auto& self = *static_cast<Pulse*>(user);
    if (c != self.context_.get()) return;
    if (info) {
      self.source_ = Source{self.connection_, info->sample_spec.channels, info->sample_spec.rate};
      self.found_ = true;
      return;
    }
    // The end of the list, or an error (eol < 0: the source went meanwhile).
    self.settle(eol > 0 && self.found_ ? Look::Found : Look::Missing);
    self.found_ = false;
  }

  static StreamContext* context_of(Pulse& self, pa_stream* s) {
    for (auto& ctx : self.streams_)
      if (ctx->stream.get() == s) return ctx.get();
    return nullptr;
  }

  static void on_stream_state(pa_stream* s, void* user) {
    auto& self = *static_cast<Pulse*>(user);
    StreamContext* ctx = context_of(self, s);
    if (!ctx) return;
    auto state = pa_stream_get_state(s);
    if (state == PA_STREAM_READY) ctx->ready = true;
    self.wake();
    if (state == PA_STREAM_READY && ctx->cut_off) {
      if (pa_stream_disconnect(s) != 0) self.forget(ctx);
      return;
    }
    if (state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED) return;
    if (ctx->cut_off) {
      std::chrono::duration<double> took = Clock::now() - ctx->closing_since;
      if (ctx->closing_since != Clock::time_point{} && took > kSlowClose) {
        self.stale_ = true;  // the server may be another one by now
        log::warn(kAudioLog, "the audio stream did not close within {} s; it closed after {:.1f} s",
                  kSlowClose.count(), took.count());
      }
      self.forget(ctx);
      return;
    }
    // A running stream that the server dropped; one that failed to open is
    // reported by start(). The owner's close lets go of it.
    if (state == PA_STREAM_FAILED && ctx->ready && ctx->error) {
      try {
        ctx->error(AudioError{AudioError::Kind::DeviceNotAvailable, std::nullopt});
      } catch (...) {
        // Nothing may unwind into libpulse.
      }
    }
  }

  static void on_read(pa_stream* s, size_t, void* user) {
    auto& ctx = *static_cast<StreamContext*>(user);
    const void* bytes = nullptr;
    size_t length = 0;
    while (pa_stream_peek(s, &bytes, &length) == 0 && length > 0) {
      // No bytes with a length: a hole in the stream, dropped like the rest.
      if (bytes && !ctx.cut_off) {
        const size_t count = length / ctx.sample_bytes;
        try {
          switch (ctx.data.index()) {
            case 0: deliver<int16_t>(ctx, bytes, count); break;
            case 1: deliver<int32_t>(ctx, bytes, count); break;
            case 2: deliver<uint8_t>(ctx, bytes, count); break;
            case 4: deliver<float>(ctx, bytes, count); break;
            default: break;
          }
        } catch (...) {
          // Nothing may unwind into libpulse; the block is lost.
        }
      }
      pa_stream_drop(s);
    }
    if (!ctx.widened) {
      ctx.widened = true;
      pa_buffer_attr attr = record_buffer(kBlock, pa_stream_get_sample_spec(s));
      platform::PulseOperationRef op(pa_stream_set_buffer_attr(s, &attr, nullptr, nullptr));
    }
  }

  pa_threaded_mainloop* loop_ = nullptr;
  // Under the loop's lock:
  platform::PulseContextRef context_;
  int connection_ = 0;  // counts the connections made
  bool stale_ = false;
  Look look_ = Look::Pending;
  bool found_ = false;  // the source list in progress named the source
  Source source_;
  std::vector<std::shared_ptr<StreamContext>> streams_;  // from make_stream until the server let go
  struct OldConnection {
    int number;
    platform::PulseContextRef context;
  };
  std::vector<OldConnection> old_;  // let go of, carrying streams that are closing

  std::mutex wake_mu_;
  std::condition_variable wake_cv_;
  uint64_t wakes_ = 0;
};

class PulseStream : public AudioInputStream {
 public:
  PulseStream(std::shared_ptr<Pulse> pulse, std::shared_ptr<StreamContext> ctx)
      : pulse_(std::move(pulse)), ctx_(std::move(ctx)) {}
  // Returns once no callback reaches the program; the server's answer to the
  // close is not waited for.
  ~PulseStream() override { pulse_->close(ctx_); }

  Result<void, AudioError> play() override { return pulse_->start(*ctx_); }

 private:
  std::shared_ptr<Pulse> pulse_;
  std::shared_ptr<StreamContext> ctx_;
};

class PulseDevice : public AudioInputDevice {
 public:
  PulseDevice(std::shared_ptr<Pulse> pulse, Source source) : pulse_(std::move(pulse)), source_(source) {}

  // The server converts any format, rate and channel count to the source's;
  // the list holds what a recording can prefer, in the order it prefers them.
  Result<std::vector<InputConfigRange>, AudioError> supported_input_configs() override {
    std::vector<InputConfigRange> configs;
    for (uint16_t channels : {1, 2})
      for (SampleFormat format : {SampleFormat::I16, SampleFormat::F32, SampleFormat::I32, SampleFormat::U8})
        configs.push_back({channels, 1, PA_RATE_MAX, format});
    return configs;
  }

  // Up to two channels at the source's own rate, in 32-bit float.
  Result<StreamConfig, AudioError> default_input_config() override {
    if (source_.channels == 0)
      return Err(AudioError{AudioError::Kind::InvalidArgument, std::string("Device does not support input")});
    return StreamConfig{static_cast<uint16_t>(std::min<int>(source_.channels, 2)), source_.rate, SampleFormat::F32};
  }

  Result<std::unique_ptr<AudioInputStream>, AudioError> build_input_stream(const StreamConfig& config,
                                                                           InputDataCallback data,
                                                                           StreamErrorCallback error) override {
    auto format = pulse_format(config.format);
    if (!format) return Err(AudioError{AudioError::Kind::ConfigNotSupported, std::nullopt});
    if (!callback_matches(config.format, data))
      return Err(AudioError{AudioError::Kind::InvalidArgument, std::string("data callback of another sample format")});
    auto made = pulse_->make_stream(source_, config, *format, std::move(data), std::move(error));
    if (!made) return Err(std::move(made).error());
    return std::unique_ptr<AudioInputStream>(std::make_unique<PulseStream>(pulse_, std::move(made).value()));
  }

 private:
  std::shared_ptr<Pulse> pulse_;
  Source source_;
};

// The connection is made as soon as the layer is made: connecting and asking
// for the default source take milliseconds that the first press would
// otherwise cut from the first words.
class PulseInput : public AudioInput {
 public:
  PulseInput() : pulse_(std::make_shared<Pulse>()) {}

  std::unique_ptr<AudioInputDevice> default_input_device() override {
    auto source = pulse_->lookup();
    if (!source) return nullptr;
    return std::make_unique<PulseDevice>(pulse_, *source);
  }

 private:
  std::shared_ptr<Pulse> pulse_;
};

}  // namespace

std::shared_ptr<AudioInput> create_pulse_input() { return std::make_shared<PulseInput>(); }

}  // namespace tavik
