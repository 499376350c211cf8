#include "platform/linux/web_process_memory.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tavik::platform {

namespace {

namespace fs = std::filesystem;

std::vector<pid_t> children(pid_t pid) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", ec)) {
    std::ifstream list(task.path() / "children");
    for (pid_t child; list >> child;) out.push_back(child);
  }
  return out;
}

std::string command_name(pid_t pid) {
  std::ifstream comm(fs::path("/proc") / std::to_string(pid) / "comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

std::optional<int64_t> pss_kb(pid_t pid) {
  std::ifstream rollup(fs::path("/proc") / std::to_string(pid) / "smaps_rollup");
  for (std::string line; std::getline(rollup, line);) {
    if (line.starts_with("Pss:")) return std::stoll(line.substr(4));
  }
  return std::nullopt;
}

}  // namespace

std::optional<int64_t> web_processes_pss_kb(pid_t root) {
  if (!fs::exists(fs::path("/proc") / std::to_string(root) / "task")) return std::nullopt;
  int64_t total = 0;
  // The web processes run under the program, or under the sandbox's
  // launcher when there is one: the whole family is looked through.
  std::vector<pid_t> pending = children(root);
  while (!pending.empty()) {
    pid_t pid = pending.back();
    pending.pop_back();
    // The kernel keeps 15 characters of "WebKitWebProcess".
    if (command_name(pid).starts_with("WebKitWebProces")) total += pss_kb(pid).value_or(0);
    for (pid_t child : children(pid)) pending.push_back(child);
  }
  return total;
}

}  // namespace tavik::platform
