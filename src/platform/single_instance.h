#pragma once
// At most one running instance per user: the first launch becomes the
// running instance; a later one hands its arguments and working directory to
// it and ends.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.h"

namespace tavik::platform {

struct LaunchRequest {
  std::vector<std::string> args;  // without the program name
  std::string cwd;
  bool operator==(const LaunchRequest&) const = default;
};

// The running instance's end. Releasing it stops accepting hand-overs.
class InstanceGuard {
 public:
  virtual ~InstanceGuard() = default;
  // Starts accepting hand-overs from later launches of the same user; each is
  // passed to on_launch on the guard's own thread. Launches that arrived
  // before this call wait for it.
  virtual void listen(std::function<void(LaunchRequest)> on_launch) = 0;
  // Called once, on the guard's thread, when another launch has taken this
  // instance's place (on Linux: a cleaner removed the lock file and a launch
  // took the lock on a new one); the guard then accepts no hand-over any
  // more, and the instance must end, or two would listen to the keyboard.
  // Set it before listen. A guard that cannot lose its place (Windows' named
  // mutex) never calls it.
  virtual void on_lost(std::function<void()> lost) { (void)lost; }
};

// This launch handed over to the running instance (answered: the running
// instance took the request within the wait).
struct HandedOver {
  bool answered = true;
};

using InstanceClaim = std::variant<std::unique_ptr<InstanceGuard>, HandedOver>;

inline constexpr std::chrono::seconds kHandOverWait{10};

// The claim in a given directory, with a given wait (the system's claim uses
// the private runtime directory and kHandOverWait; tests give their own).
Result<InstanceClaim, std::string> claim_single_instance_in(const std::filesystem::path& dir,
                                                            std::string_view identifier, const LaunchRequest& self,
                                                            std::chrono::milliseconds wait);

}  // namespace tavik::platform
