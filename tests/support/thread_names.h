#pragma once
// The names of this process's threads, as the system shows them.

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace tavik::test {

inline std::multiset<std::string> thread_names() {
  std::multiset<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    names.insert(name);
  }
  return names;
}

}  // namespace tavik::test
