#include "support/accessibility_bus.h"

#include <signal.h>

#include <chrono>
#include <set>
#include <stdexcept>

#include "support/eventually.h"
#include "support/process_family.h"

namespace tavik::test {

namespace {

// Whether the launcher answers on the session bus with the address of its bus.
bool bus_answers() {
  ChildProcess call({"gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
                     "--method", "org.a11y.Bus.GetAddress"});
  return call.wait(std::chrono::seconds(20)) == 0;
}

}  // namespace

PrivateAccessibilityBus::PrivateAccessibilityBus() {
  launcher_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/usr/libexec/at-spi-bus-launcher", "--launch-immediately", "--a11y=1"});
  if (!eventually(bus_answers, std::chrono::seconds(30), std::chrono::milliseconds(100))) {
    throw std::runtime_error("at-spi-bus-launcher did not start");
  }
}

PrivateAccessibilityBus::~PrivateAccessibilityBus() {
  // The bus daemon and the registry are the launcher's descendants, not ours:
  // each is ended by its own id, then the launcher.
  std::set<pid_t> helpers = process_family(launcher_->pid());
  helpers.erase(launcher_->pid());
  for (pid_t pid : helpers) kill(pid, SIGTERM);
  launcher_->stop();
}

}  // namespace tavik::test
