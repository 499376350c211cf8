#include "platform/linux/process_idle.h"

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace tavik::platform {

namespace {

struct Look {
  char state;
  // How often and how long the main thread ran (/proc/PID/schedstat: time
  // on a processor in ns, time slices), which changes with every wake-up,
  // however short: the CPU time of /proc/PID/stat counts in 10 ms ticks.
  unsigned long long ran_ns;
  unsigned long long slices;
  bool operator==(const Look&) const = default;
};

std::optional<Look> look_at(uint32_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid);
  std::ifstream stat(dir + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto close = all.rfind(')');  // the command name may hold spaces and brackets
  if (close == std::string::npos || close + 2 >= all.size()) return std::nullopt;
  Look look{all[close + 2], 0, 0};
  std::ifstream sched(dir + "/schedstat");
  unsigned long long waited = 0;
  if (!(sched >> look.ran_ns >> waited >> look.slices)) return std::nullopt;
  return look;
}

}  // namespace

void await_idle(uint32_t pid, std::chrono::steady_clock::time_point deadline,
                const std::function<void()>& before_looks) {
  using namespace std::chrono_literals;
  constexpr int kLooks = 5;
  std::optional<Look> first;
  int asleep = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    // A client asleep in a round trip of its own has its reply once ours
    // has come, and wakes: it never looks the same across the looks.
    before_looks();
    auto look = look_at(pid);
    if (!look || look->state == 'Z' || look->state == 'X') return;
    if (look->state == 'S' && first && *look == *first) {
      if (++asleep == kLooks) return;
    } else {
      first = look->state == 'S' ? look : std::nullopt;
      asleep = first ? 1 : 0;
    }
    std::this_thread::sleep_for(10ms);
  }
}

}  // namespace tavik::platform
