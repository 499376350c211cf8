#include "core/log.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include <fmt/chrono.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "core/log_text.h"

namespace tavik::log {

namespace {

struct State {
  std::mutex mu;  // the filter
  Filter filter = Filter::parse(kDefaultFilter);
  // Held shared while a line goes through the sink and exclusively while the
  // sink is swapped, so that set_sink returns only once no thread still
  // writes into the sink it replaced.
  std::shared_mutex sink_mu;
  Sink sink;
  std::shared_ptr<spdlog::logger> out;
};

State& state() {
  // Never destroyed: threads may still log while the process exits.
  static State* s = [] {
    auto* st = new State;
    st->out = std::make_shared<spdlog::logger>("tavik", std::make_shared<spdlog::sinks::stderr_sink_mt>());
    st->out->set_pattern("%v");
    st->out->set_level(spdlog::level::trace);
    return st;
  }();
  return *s;
}

}  // namespace

void init() {
  const char* spec = std::getenv(kFilterVariable.data());
  set_filter(Filter::parse(spec && *spec ? std::string_view(spec) : kDefaultFilter));
}

void set_filter(Filter filter) {
  auto& s = state();
  std::lock_guard lock(s.mu);
  s.filter = std::move(filter);
}

bool enabled(std::string_view target, Level level) {
  auto& s = state();
  std::lock_guard lock(s.mu);
  return s.filter.enabled(target, level);
}

void write(Level level, std::string_view target, std::string_view raw_message) {
  // One line per message, whatever the texts from outside in it hold.
  std::string message = escape_controls(raw_message);
  auto& s = state();
  std::shared_lock lock(s.sink_mu);
  if (s.sink) {
    s.sink(level, target, message);
    return;
  }
  auto now = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
  s.out->info("[{:%Y-%m-%dT%H:%M:%S}Z {:<5} {}] {}", now, level_name(level), target, message);
}

void flush() { state().out->flush(); }

void set_sink(Sink sink) {
  auto& s = state();
  Sink old;
  {
    std::unique_lock lock(s.sink_mu);
    old = std::exchange(s.sink, std::move(sink));
  }
  // The old sink's captures go outside the lock: their destructors may log.
}

}  // namespace tavik::log
