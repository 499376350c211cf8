/*
 * Records which environment variables this process set for its own helpers, under one mutex, so
 * that they can be left out when other programs are started.
 */
#include "platform/linux/own_environment.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string_view>

namespace tavik::platform {

namespace {

std::mutex& env_mu() {
  static std::mutex mu;
  return mu;
}

std::vector<std::string>& own_names() {
  // Never freed, so the list stays valid through static destruction.
  static auto* names = new std::vector<std::string>;
  return *names;
}

}  // namespace

void set_for_own_processes(const char* name, const char* value) {
  std::lock_guard lock(env_mu());
  auto& names = own_names();
  bool ours = std::find(names.begin(), names.end(), name) != names.end();
  // A variable the user set is left alone. One of ours is overwritten but recorded only once.
  if (!ours && getenv(name)) return;
  setenv(name, value, 1);
  if (!ours) names.emplace_back(name);
}

std::vector<std::string> own_process_variables() {
  std::lock_guard lock(env_mu());
  return own_names();
}

std::vector<std::string> environment_for_programs() {
  std::lock_guard lock(env_mu());
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    std::string_view name = entry.substr(0, entry.find('='));
    const auto& names = own_names();
    if (std::find(names.begin(), names.end(), name) != names.end()) continue;
    out.emplace_back(entry);
  }
  return out;
}

}  // namespace tavik::platform
