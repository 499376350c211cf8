#pragma once
// The accessibility bus of the private session bus, as a screen reader finds
// it: at-spi-bus-launcher with accessibility switched on. The launcher starts
// the bus daemon and, on demand, the registry; all of them are stopped by
// process id when the object goes. Needs DISPLAY and DBUS_SESSION_BUS_ADDRESS
// (PrivateDisplay, PrivateSessionBus).

#include <memory>

#include "support/child_process.h"

namespace tavik::test {

class PrivateAccessibilityBus {
 public:
  PrivateAccessibilityBus();
  ~PrivateAccessibilityBus();
  PrivateAccessibilityBus(const PrivateAccessibilityBus&) = delete;
  PrivateAccessibilityBus& operator=(const PrivateAccessibilityBus&) = delete;

 private:
  std::unique_ptr<ChildProcess> launcher_;
};

}  // namespace tavik::test
