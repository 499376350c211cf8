#pragma once
// A private X display (Xvfb) and session bus for tests that need a desktop.
// Both are stopped by process id when the object goes.

#include <memory>
#include <string>

#include "support/child_process.h"

namespace tavik::test {

class PrivateDisplay {
 public:
  // Starts Xvfb on a free display number, 1920x1080x24, no TCP.
  PrivateDisplay();
  // ":N", also put into DISPLAY for this process.
  const std::string& name() const { return name_; }
  pid_t pid() const { return xvfb_->pid(); }

 private:
  std::unique_ptr<ChildProcess> xvfb_;
  std::string name_;
};

class PrivateSessionBus {
 public:
  // Starts dbus-daemon --session; DBUS_SESSION_BUS_ADDRESS points at it.
  PrivateSessionBus();
  const std::string& address() const { return address_; }
  pid_t pid() const { return daemon_->pid(); }

 private:
  std::unique_ptr<ChildProcess> daemon_;
  std::string address_;
};

}  // namespace tavik::test
