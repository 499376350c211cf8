#pragma once
// A window request of a shell from any thread: done at once on the shell's
// main thread, else queued there, and then only a missing window is
// reported. `Shell` keeps its windows by label and has on_main(),
// find(label), queue->post(task) and shared_from_this(); both shells do.

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/result.h"

namespace tavik::platform {

inline std::string no_window_text(std::string_view label) {
  return fmt::format("no window has the label \"{}\"", label);
}

template <class Shell, class F>
Result<void, std::string> window_request(Shell& shell, std::string_view label, F f) {
  if (shell.on_main()) {
    auto* w = shell.find(label);
    if (!w) return Err(no_window_text(label));
    f(*w);
    return {};
  }
  if (!shell.find(label)) return Err(no_window_text(label));
  std::weak_ptr<Shell> weak = shell.shared_from_this();
  shell.queue->post([weak, label = std::string(label), f = std::move(f)]() mutable {
    auto self = weak.lock();
    if (!self) return;
    if (auto* w = self->find(label)) f(*w);
  });
  return {};
}

}  // namespace tavik::platform
