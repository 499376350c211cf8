#pragma once
// An AppShell that records what the program asked of it.

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/app_shell.h"
#include "platform/page_bridge/event_listeners.h"

namespace tavik::test {

class FakeShell : public AppShell {
 public:
  struct Emitted {
    std::string event;
    JsonValue payload;
  };

  bool window_exists(std::string_view label) override {
    std::lock_guard lock(mu);
    return windows.count(std::string(label)) > 0;
  }
  Result<void, std::string> create_window(const WindowOptions& options) override {
    std::lock_guard lock(mu);
    calls.push_back("create " + options.label);
    if (!create_error.empty()) return Err(create_error);
    if (!windows.insert(options.label).second) return Err(std::string("a window with this label exists"));
    created.push_back(options);
    return {};
  }
  Result<void, std::string> restore_window(std::string_view label) override { return record("restore", label); }
  Result<void, std::string> show(std::string_view label) override { return record("show", label); }
  Result<void, std::string> focus(std::string_view label) override { return record("focus", label); }
  Result<void, std::string> hide(std::string_view label) override { return record("hide", label); }
  Result<void, std::string> close(std::string_view label) override {
    std::lock_guard lock(mu);
    calls.push_back("close " + std::string(label));
    windows.erase(std::string(label));
    return {};
  }
  Result<void, std::string> set_position(std::string_view label, int32_t x, int32_t y) override {
    return record("move " + std::to_string(x) + "," + std::to_string(y), label);
  }
  Result<void, std::string> set_ignore_cursor_events(std::string_view label, bool ignore) override {
    return record(ignore ? "click-through" : "clickable", label);
  }
  std::optional<MonitorGeometry> primary_monitor() override {
    std::lock_guard lock(mu);
    return monitor;
  }
  void emit(std::string_view event, const JsonValue& payload) override {
    std::lock_guard lock(mu);
    emitted.push_back({std::string(event), payload});
    calls_before_emit.push_back(calls.size());
  }
  uint64_t listen(std::string_view webview, std::string_view event, uint64_t handler) override {
    return listeners.add(webview, event, handler);
  }
  void unlisten(std::string_view webview, std::string_view event, uint64_t event_id) override {
    listeners.remove(webview, event, event_id);
  }
  // Queued, as the real shell queues it for its main loop: it runs when the
  // test runs the queue (so a test sees what happens meanwhile, in order).
  void run_on_main_thread(std::function<void()> task) override {
    std::lock_guard lock(mu);
    main_thread_tasks.push_back(std::move(task));
  }
  // Runs the queued tasks in the order they were queued, those they queue
  // included, on the calling thread; how many ran.
  size_t run_main_thread_tasks() {
    size_t ran = 0;
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mu);
        if (main_thread_tasks.empty()) return ran;
        task = std::move(main_thread_tasks.front());
        main_thread_tasks.pop_front();
      }
      task();
      ++ran;
    }
  }
  size_t queued_main_thread_tasks() {
    std::lock_guard lock(mu);
    return main_thread_tasks.size();
  }
  void exit(int code) override {
    std::lock_guard lock(mu);
    exit_code = code;
  }

  std::vector<std::string> take_calls() {
    std::lock_guard lock(mu);
    return std::exchange(calls, {});
  }

  std::mutex mu;
  std::set<std::string> windows;
  std::vector<WindowOptions> created;
  std::vector<std::string> calls;  // "show settings", "create indicator", ...
  std::vector<Emitted> emitted;
  std::vector<size_t> calls_before_emit;  // for each emit, how many calls stood recorded
  EventListeners listeners;
  std::optional<MonitorGeometry> monitor = MonitorGeometry{0, 0, 1920, 1080, 1.0};
  std::string create_error;  // when set, create_window fails with it
  std::optional<int> exit_code;
  std::deque<std::function<void()>> main_thread_tasks;

 private:
  Result<void, std::string> record(std::string what, std::string_view label) {
    std::lock_guard lock(mu);
    calls.push_back(what + " " + std::string(label));
    return {};
  }
};

}  // namespace tavik::test
