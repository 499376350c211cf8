#include "support/process_family.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace tavik::test {

namespace {

std::string first_line(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

std::set<pid_t> process_family(pid_t root, const std::set<pid_t>& left_out) {
  std::map<pid_t, pid_t> parent;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    auto close = text.rfind(')');  // the command name may hold blanks and parentheses
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    parent[std::stoi(name)] = ppid;
  }
  std::set<pid_t> family{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (auto [pid, ppid] : parent) {
      if (family.count(ppid) && !left_out.count(pid) && family.insert(pid).second) grew = true;
    }
  }
  return family;
}

int64_t family_cpu_ns(pid_t root, std::map<std::string, int64_t>* by_thread, const std::set<pid_t>& left_out) {
  int64_t total = 0;
  for (pid_t pid : process_family(root, left_out)) {
    const std::filesystem::path proc = "/proc/" + std::to_string(pid);
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(proc / "task", ec)) {
      std::ifstream schedstat(task.path() / "schedstat");
      int64_t on_cpu = 0;
      if (!(schedstat >> on_cpu)) continue;
      total += on_cpu;
      if (by_thread) (*by_thread)[first_line(proc / "comm") + "/" + first_line(task.path() / "comm")] += on_cpu;
    }
  }
  return total;
}

std::vector<ProcessFootprint> family_footprint(pid_t root, const std::set<pid_t>& left_out) {
  std::vector<ProcessFootprint> out;
  for (pid_t pid : process_family(root, left_out)) {
    const std::filesystem::path proc = "/proc/" + std::to_string(pid);
    ProcessFootprint p;
    p.pid = pid;
    p.name = first_line(proc / "comm");
    std::ifstream rollup(proc / "smaps_rollup");
    for (std::string line; std::getline(rollup, line);) {
      if (line.starts_with("Pss:")) p.pss_kb = std::stoll(line.substr(4));
      if (line.starts_with("Pss_Anon:")) p.anon_kb = std::stoll(line.substr(9));
    }
    std::ifstream status(proc / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("Threads:")) p.threads = std::stoi(line.substr(8));
    }
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(proc / "fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
      ++p.descriptors;
    }
    if (!p.name.empty()) out.push_back(std::move(p));  // one that ended meanwhile has no name
  }
  return out;
}

ProcessFootprint footprint_total(const std::vector<ProcessFootprint>& family) {
  ProcessFootprint total;
  for (const auto& p : family) {
    total.pss_kb += p.pss_kb;
    total.anon_kb += p.anon_kb;
    total.threads += p.threads;
    total.descriptors += p.descriptors;
  }
  return total;
}

std::string busiest_threads(const std::map<std::string, int64_t>& by_thread) {
  std::vector<std::pair<int64_t, std::string>> busiest;
  int64_t total = 0;
  for (const auto& [name, ns] : by_thread) {
    busiest.emplace_back(ns, name);
    total += ns;
  }
  std::sort(busiest.rbegin(), busiest.rend());
  busiest.resize(std::min<size_t>(busiest.size(), 6));
  std::string text;
  for (const auto& [ns, name] : busiest) {
    text += fmt::format(" {} {:.0f}%", name,
                        100.0 * static_cast<double>(ns) / static_cast<double>(std::max<int64_t>(1, total)));
  }
  return text;
}

}  // namespace tavik::test
