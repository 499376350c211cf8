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
  unsigned long long cpu;  // user + system, in clock ticks
};

std::optional<Look> look_at(uint32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto close = all.rfind(')');  // the command name may hold spaces and brackets
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(all.substr(close + 1));
  Look look{};
  fields >> look.state;
  // Fields 4 to 13 come before utime (14) and stime (15).
  std::string skip;
  for (int i = 4; i <= 13; ++i) fields >> skip;
  unsigned long long user = 0, system = 0;
  if (!(fields >> user >> system)) return std::nullopt;
  look.cpu = user + system;
  return look;
}

}  // namespace

void await_idle(uint32_t pid, std::chrono::steady_clock::time_point deadline,
                const std::function<void()>& before_looks) {
  using namespace std::chrono_literals;
  constexpr int kLooks = 5;
  int asleep = 0;
  unsigned long long cpu_then = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    auto look = look_at(pid);
    if (!look || look->state == 'Z' || look->state == 'X') return;
    if (look->state == 'S' && (asleep == 0 || look->cpu == cpu_then)) {
      if (asleep == 0) {
        before_looks();
        look = look_at(pid);
        if (!look) return;
        cpu_then = look->cpu;
      }
      if (++asleep == kLooks) return;
    } else {
      asleep = 0;
    }
    std::this_thread::sleep_for(10ms);
  }
}

}  // namespace tavik::platform
