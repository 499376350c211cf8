/*
 * Reads /proc to find a process tree and measure what it uses. process_family builds a
 * pid-to-parent map from the stat line of every numeric /proc entry, then grows a set out from the
 * root until a pass adds nothing. Every other measuring function walks the set that process_family
 * gives at that moment, so each call sees the family as it is then. family_cpu_ns sums per-thread
 * scheduler times, family_footprint gathers per-process memory, thread and descriptor counts for
 * footprint_total to add up, and family_distinct_resident_kb counts physical frames through
 * pagemap. A process that ends during a walk is skipped rather than raising an error.
 */
#include "support/process_family.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <unordered_set>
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
    // Only all-digit names are processes; entries such as "self" or "sys" are passed over.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    // One line; read through the stream, which turns the read error of a
    // process that has just ended into a failed read (the stream buffer's
    // iterator let libstdc++ throw it: "No such process").
    std::string text;
    if (!std::getline(stat, text)) continue;
    // The line reads "pid (comm) state ppid ...", and comm may itself hold ')', so the last one
    // marks its end.
    auto close = text.rfind(')');  // the command name may hold blanks and parentheses
    if (close == std::string::npos) continue;
    // Skipping ") " leaves the state first: for "42 (a) b) S 1 ..." the rest is "S 1 ...", giving
    // state S and parent 1.
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    parent[std::stoi(name)] = ppid;
  }
  std::set<pid_t> family{root};
  // The map is ordered by pid, so a child with a lower pid than its parent may only join on a
  // later pass; the loop repeats until a pass inserts nothing. The root is always in the set, even
  // if it is in left_out.
  for (bool grew = true; grew;) {
    grew = false;
    for (auto [pid, ppid] : parent) {
      // A pid in left_out never joins, so nothing below it can join either; insert().second counts
      // only new members, which ends the loop.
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
      // The first field of schedstat is the thread's time on the CPU in nanoseconds.
      if (!(schedstat >> on_cpu)) continue;
      total += on_cpu;
      // Keys join process and thread command names, so same-named threads of same-named processes
      // add into one entry.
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
    // Lines look like "Pss:   1234 kB"; stoll skips the blanks and stops at " kB". "Pss_Anon:"
    // does not match "Pss:", since its fourth character is '_'.
    for (std::string line; std::getline(rollup, line);) {
      if (line.starts_with("Pss:")) p.pss_kb = std::stoll(line.substr(4));
      if (line.starts_with("Pss_Anon:")) p.anon_kb = std::stoll(line.substr(9));
      if (line.starts_with("Anonymous:")) p.anonymous_kb = std::stoll(line.substr(10));
    }
    std::ifstream status(proc / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("Threads:")) p.threads = std::stoi(line.substr(8));
    }
    std::error_code ec;
    // Incrementing with an error code ends the count quietly when the fd directory vanishes or
    // cannot be read.
    for (auto it = std::filesystem::directory_iterator(proc / "fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
      ++p.descriptors;
    }
    if (!p.name.empty()) out.push_back(std::move(p));  // one that ended meanwhile has no name
  }
  return out;
}

int64_t family_distinct_resident_kb(pid_t root, const std::set<pid_t>& left_out) {
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  // Each pagemap entry is 8 bytes per virtual page: bit 63 marks the page present, bits 0 to 54
  // hold its frame number.
  constexpr uint64_t kPresent = uint64_t{1} << 63, kFrame = (uint64_t{1} << 55) - 1;
  std::unordered_set<uint64_t> frames;
  // One read covers up to 4096 pages, 16 MiB with 4 KiB pages.
  std::vector<uint64_t> entries(4096);
  for (pid_t pid : process_family(root, left_out)) {
    const std::filesystem::path proc = "/proc/" + std::to_string(pid);
    const int fd = ::open((proc / "pagemap").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    std::ifstream maps(proc / "maps");
    for (std::string line; std::getline(maps, line);) {
      uint64_t start = 0, end = 0;
      char perms[5] = {};
      if (std::sscanf(line.c_str(), "%" SCNx64 "-%" SCNx64 " %4s", &start, &end, perms) != 3) continue;
      if (std::string_view(perms).starts_with("---")) continue;  // reserved address space holds no pages
      for (uint64_t at = start; at < end;) {
        const uint64_t n = std::min<uint64_t>(entries.size(), (end - at) / page);
        // The offset is the page index times 8: with 4096-byte pages, address 0x7f0000 is page
        // 2032, offset 16256.
        const ssize_t got = ::pread(fd, entries.data(), n * sizeof(uint64_t), static_cast<off_t>(at / page * 8));
        // An error or end of file leaves the rest of that mapping uncounted.
        if (got <= 0) break;
        for (size_t i = 0; i < static_cast<size_t>(got) / sizeof(uint64_t); ++i) {
          // Entries whose frame reads as zero are not counted.
          if ((entries[i] & kPresent) && (entries[i] & kFrame)) frames.insert(entries[i] & kFrame);
        }
        // Advancing by the entries actually returned lets a short read resume where it stopped.
        at += static_cast<uint64_t>(got) / sizeof(uint64_t) * page;
      }
    }
    ::close(fd);
  }
  // For example, 1000 distinct frames of 4096 bytes give 4000 kB.
  return static_cast<int64_t>(frames.size() * page / 1024);
}

ProcessFootprint footprint_total(const std::vector<ProcessFootprint>& family) {
  ProcessFootprint total;
  for (const auto& p : family) {
    total.pss_kb += p.pss_kb;
    total.anon_kb += p.anon_kb;
    total.anonymous_kb += p.anonymous_kb;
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
  // Sorting the pairs in reverse gives the most nanoseconds first, with ties in descending name
  // order.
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
