#pragma once
// A process and all its descendants (a program and its web views' helper
// processes), the CPU time they used and what they hold, from /proc.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tavik::test {

// `root` and every process below it, as they are now, less the processes of
// `left_out` and theirs.
std::set<pid_t> process_family(pid_t root, const std::set<pid_t>& left_out = {});

// CPU time in nanoseconds of every thread of the family, from the scheduler's
// own counters; with `by_thread`, also added up by "process/thread" name.
int64_t family_cpu_ns(pid_t root, std::map<std::string, int64_t>* by_thread = nullptr,
                      const std::set<pid_t>& left_out = {});

// What one process of a family holds now.
struct ProcessFootprint {
  pid_t pid = 0;
  std::string name;    // its command name
  int64_t pss_kb = 0;  // proportional set size: shared pages split among their users
  // Its share of anonymous memory (heaps, stacks): unlike the PSS of its
  // libraries, it does not move when other programs map the same files.
  int64_t anon_kb = 0;
  // Its anonymous pages in memory, whole: what its own heaps hold.
  int64_t anonymous_kb = 0;
  int threads = 0;
  int descriptors = 0;
};

// Every process of the family, as family_cpu_ns takes it.
std::vector<ProcessFootprint> family_footprint(pid_t root, const std::set<pid_t>& left_out = {});

// The pages in memory that the family's processes map, each page counted
// once however many of them map it: unlike the sum of their PSS, it moves
// neither with other programs mapping the same files nor with a page passing
// from one of the family to another.
int64_t family_distinct_resident_kb(pid_t root, const std::set<pid_t>& left_out = {});

// The family's sums.
ProcessFootprint footprint_total(const std::vector<ProcessFootprint>& family);

// The six busiest threads of a by_thread sum, each with its share of the
// whole: " process/thread 48% process/thread 21% ...".
std::string busiest_threads(const std::map<std::string, int64_t>& by_thread);

}  // namespace tavik::test
