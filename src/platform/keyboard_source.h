#pragma once
// The keyboard of the whole desktop as the keyboard hook sees it: one
// low-level record per physical or synthetic key event, shaped like the
// Windows low-level hook's (virtual-key code, scan code, flags, message), and
// a stop handle that ends the wait for the next record from any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/result.h"
#include "platform/virtual_keys.h"

namespace tavik {

// message: kWmKeyDown and the others; flags: kKeyFlag* (platform/virtual_keys.h).
struct LowLevelKeyEvent {
  uint32_t message = kWmKeyDown;
  uint32_t vk_code = 0;
  uint32_t scan_code = 0;
  uint32_t flags = 0;
  bool operator==(const LowLevelKeyEvent&) const = default;
};

// The handle of a running source: ends its wait, and tells how many
// keyboards it reads. Safe from any thread, any number of times, also after
// the source is gone.
class KeyboardStop {
 public:
  virtual ~KeyboardStop() = default;
  virtual void stop() = 0;
  // The keyboards whose keys the source reads now (devices that inject
  // synthetic input do not count); 0 once the source is gone. A source that
  // cannot tell reads the one keyboard of the desktop.
  virtual uint64_t keyboards() const { return 1; }
};

class KeyboardSource {
 public:
  virtual ~KeyboardSource() = default;
  // Blocks for the next key event. Nothing once stop() was called; an error
  // text when the source broke down.
  virtual Result<std::optional<LowLevelKeyEvent>, std::string> next() = 0;
  virtual std::shared_ptr<KeyboardStop> stop_handle() = 0;
};

// Opens a source for the calling thread, or says why it cannot.
using KeyboardSourceOpener = std::function<Result<std::unique_ptr<KeyboardSource>, std::string>()>;

}  // namespace tavik
