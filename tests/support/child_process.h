#pragma once
// A helper program started by a test and stopped by its process id.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavik::test {

class ChildProcess {
 public:
  // argv[0] is looked up on PATH. extra_env entries replace or add variables.
  // When fd_to_child is set, the child gets the write end of a pipe as that
  // descriptor number and read_line() reads what it writes there.
  ChildProcess(std::vector<std::string> argv, std::map<std::string, std::string> extra_env = {},
               std::optional<int> fd_to_child = std::nullopt, bool quiet = true);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // One line from the pipe, without its line feed; nothing on time-out or EOF.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  // Sends SIGTERM, then SIGKILL after the grace period, and reaps the child.
  void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));
  // Waits for the child to exit on its own; its exit code, or nothing on time-out.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  bool running();

 private:
  pid_t pid_ = -1;
  int pipe_fd_ = -1;
  std::string buffered_;
  std::optional<int> status_;
};

}  // namespace tavik::test
