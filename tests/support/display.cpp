/*
 * Starts Xvfb and dbus-daemon as child processes and has each write its display number or bus
 * address to descriptor 3, which ChildProcess connects to a pipe. The first line read is put into
 * DISPLAY or DBUS_SESSION_BUS_ADDRESS of this process, so programs started later inherit it.
 */
#include "support/display.h"

#include <stdlib.h>

#include <stdexcept>

namespace tavik::test {

PrivateDisplay::PrivateDisplay() {
  xvfb_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                               // Without it the server resets whenever its last client leaves, and a
                               // client connecting during the reset is refused.
                               "-noreset"},
      std::map<std::string, std::string>{}, 3);
  // Xvfb picks a free display and writes its number, so a line "1" becomes ":1".
  auto line = xvfb_->read_line(std::chrono::seconds(20));
  // If this throws, the xvfb_ member is already built and is destroyed, which stops Xvfb.
  if (!line || line->empty()) throw std::runtime_error("Xvfb did not start");
  name_ = ":" + *line;
  setenv("DISPLAY", name_.c_str(), 1);
}

PrivateSessionBus::PrivateSessionBus() {
  daemon_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3"},
      std::map<std::string, std::string>{}, 3);
  auto line = daemon_->read_line(std::chrono::seconds(20));
  if (!line || line->empty()) throw std::runtime_error("dbus-daemon did not start");
  address_ = *line;
  setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

}  // namespace tavik::test
