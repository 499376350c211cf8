/*
 * Runs a helper program with fork and execvpe and ends it when stop() or the destructor runs. The
 * constructor merges extra_env over the current environment and can give the child the write end
 * of a pipe at a chosen descriptor. A second, close-on-exec pipe tells the parent whether exec
 * failed, so the constructor throws instead of returning an object with no child. read_line
 * buffers pipe data across calls. running() reaps with WNOHANG and keeps the status, and wait()
 * and stop() both rely on it.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tavik::test {

ChildProcess::ChildProcess(std::vector<std::string> argv, std::map<std::string, std::string> extra_env,
                           std::optional<int> fd_to_child, bool quiet) {
  // Because the environment goes through a map, extra_env overrides inherited names and entries
  // without '=' are dropped.
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv(*e);
    auto eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (auto& [k, v] : extra_env) env[k] = v;
  std::vector<std::string> env_strings;
  for (auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  // These pointers point into env_strings and argv, which live until execvpe has used them.
  std::vector<char*> envp, args;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  for (auto& s : argv) args.push_back(s.data());
  args.push_back(nullptr);

  int fds[2] = {-1, -1};
  if (fd_to_child && pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  int exec_error[2];
  // A successful exec closes the close-on-exec write end, so the parent reads end-of-file. A
  // failed exec writes errno there instead.
  if (pipe2(exec_error, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  int target_fd = fd_to_child.value_or(-1);
  pid_ = fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls from here to exec.
    // Helpers die with the test, even when it crashes or is killed.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A process group of its own, so that stop() reaches anything it starts.
    setpgid(0, 0);
    // dup2 leaves the new descriptor without close-on-exec, so only target_fd survives exec, while
    // fds[1] itself closes.
    if (target_fd >= 0) dup2(fds[1], target_fd);
    if (quiet) {
      int null_fd = open("/dev/null", O_WRONLY);
      // The pipe descriptor is kept even in quiet mode when it is stdout or stderr.
      if (target_fd != 1) dup2(null_fd, 1);
      if (target_fd != 2) dup2(null_fd, 2);
    }
    execvpe(args[0], args.data(), envp.data());
    int err = errno;
    (void)!write(exec_error[1], &err, sizeof err);
    _exit(127);
  }
  // The parent must close its copy of the write end first; otherwise the read below would never
  // see end-of-file.
  close(exec_error[1]);
  int rc = 0;
  if (pid_ < 0) {
    rc = errno;
  } else if (read(exec_error[0], &rc, sizeof rc) != sizeof rc) {
    rc = 0;  // exec succeeded and closed the pipe
  }
  close(exec_error[0]);
  if (fd_to_child) {
    close(fds[1]);
    pipe_fd_ = fds[0];
  }
  // A child whose exec failed has already exited, and it is reaped here before the throw.
  if (rc != 0 && pid_ > 0) {
    waitpid(pid_, nullptr, 0);
  }
  if (rc != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  }
}

ChildProcess::~ChildProcess() {
  stop();
  if (pipe_fd_ >= 0) close(pipe_fd_);
}

// Lines left in buffered_ by an earlier read are returned before the pipe is polled again. A poll
// that times out loops back and ends on the deadline check. End-of-file returns nothing and leaves
// any unfinished line in the buffer.
std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto nl = buffered_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || pipe_fd_ < 0) return std::nullopt;
    pollfd p{pipe_fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[512];
    ssize_t n = read(pipe_fd_, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    buffered_.append(buf, static_cast<size_t>(n));
  }
}

bool ChildProcess::running() {
  // Once a status is stored, waitpid is not called again for a child that has already been reaped.
  if (pid_ < 0 || status_) return false;
  int st;
  pid_t r = waitpid(pid_, &st, WNOHANG);
  if (r == pid_) {
    status_ = st;
    return false;
  }
  return true;
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (running()) {
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!status_) return std::nullopt;
  // A signal death maps to 128 plus the signal number, so SIGTERM (15) gives 143.
  return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : 128 + WTERMSIG(*status_);
}

void ChildProcess::stop(std::chrono::milliseconds grace) {
  if (!running()) return;
  // The negative id signals the process group the child made with setpgid, which reaches the
  // programs it started.
  kill(-pid_, SIGTERM);
  kill(pid_, SIGTERM);
  if (!wait(grace)) {
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    // After SIGKILL, this waits up to five seconds to reap the child.
    wait(std::chrono::milliseconds(5000));
  }
}

}  // namespace tavik::test
